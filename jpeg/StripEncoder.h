#pragma once

// Compressing one picture on several threads into the very bytes one thread
// writes.
//
// The picture is cut into strips of whole MCU rows (16 rows in colour, 8 in
// grayscale), and each strip goes through the library's whole pipeline on
// whichever thread takes it, as a scan of its own (StripCompressor.h: its
// bits as though the scan began with it, its first MCU kept aside, its last
// DC values noted). The strips are then joined in order on whichever thread
// finishes the next one: the first MCU coded again with the predictors the
// strip above left, then the strip's own bits from its second MCU on,
// shifted onto the end of the scan so far, 0xFF 0x00 stuffing redone. The
// headers are the library's own for the whole picture; the scan is padded
// and ended once, at its end.
//
// Memory: per thread, a strip's rows in the library and its coded bits; at
// most a few strips per thread coded and waiting for their turn, each written
// as soon as it is next.
//
// The strips rest on the library's private module interface, which it may
// change from one version to the next. So the library is checked at the
// first picture split: a small picture compressed in strips must give the
// bytes of the whole. A library that differs (or whose checks fail) gets
// every picture compressed whole, on the calling thread, as one thread does.

#include <cstdint>

#include "base/HelperThreads.h"
#include "base/Progress.h"
#include "jpeg/ByteSink.h"
#include "jpeg/JpegOptions.h"
#include "picture/Picture.h"

namespace kastelmo {

struct StripPlan {
  // Pictures of fewer pixels are compressed whole, on one thread: below
  // that, starting the strips costs more than the threads give.
  std::int64_t smallestPicture;
  // A strip is the fewest whole MCU rows of at least this many pixels.
  std::int64_t stripPixels;
};

// The plan encodeJpeg follows (measured: the figures are in bench/README.md;
// bench/strips.sh times the result). The tests reach the
// seams of small pictures through encodeJpegInStrips with a plan of their own.
StripPlan defaultStripPlan();

// Whether |plan| has |picture| compressed in strips: large enough, and more
// than one strip high.
bool worthStrips(const Picture& picture, const JpegOptions& options, const StripPlan& plan);

// Compresses |picture| in the strips |plan| cuts, on the calling thread and
// on those |helpers| lend (none: the calling thread alone), into the bytes
// encodeJpeg writes on one thread, whatever the number of strips or threads.
// The sink, errors and progress are encodeJpeg's, the progress reported as
// the strips are written; when several strips fail, the error raised is the
// one of the strip nearest the top. Where the library does not code strips
// as they are built, the picture is compressed whole on the calling thread
// instead (its progress row by row); should that show only part way through
// a picture, the picture fails with an Error of kind Jpeg (a detail saying
// which check failed) and the pictures after it are compressed whole.
std::int64_t encodeJpegInStrips(const Picture& picture, const JpegOptions& options, ByteSink& sink,
                                HelperThreads* helpers, const StripPlan& plan, const RowProgress* progress = nullptr);

// How the tests stand in for a library whose internals are not the ones the
// strips are built on: with |mismatch|, every check of the library fails
// from now on, until called again without; either way the library is
// checked afresh at the next picture split.
void simulateLibraryMismatch(bool mismatch);

}  // namespace kastelmo
