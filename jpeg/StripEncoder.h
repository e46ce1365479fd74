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
// one of the strip nearest the top.
std::int64_t encodeJpegInStrips(const Picture& picture, const JpegOptions& options, ByteSink& sink,
                                HelperThreads* helpers, const StripPlan& plan, const RowProgress* progress = nullptr);

}  // namespace kastelmo
