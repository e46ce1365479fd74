#pragma once

// One thread's strips of a picture through libjpeg: the library's whole
// pipeline on a strip's rows (read and reduced, converted to YCbCr,
// downsampled, transformed, quantised and Huffman coded), its scan bits
// taken out as though the scan began with the strip, with what the seam
// above and below it needs. Ordering the strips and joining them into one
// scan is StripEncoder.cpp's.
//
// What differs from the one scan of the whole picture is where a strip's
// scan begins: every DC predictor 0 and the first bit on a byte boundary. So
// the entropy coder is watched (its encode_mcu, libjpeg's module interface in
// jpegint.h): the strip's first MCU is kept aside, the DC values of each
// component's last block are noted, and after the strip's last MCU one more
// MCU is coded whose blocks repeat those DC values with no AC: a known run of
// bits that ends in 0, so the strip's end is found bit-exactly under the 1
// bits that pad its last byte.
//
// The module interface is the library's private one, and no version of the
// library promises it: what the library does is checked as it is used (its
// MCU, its headers, each strip's end mark), and a library that does
// otherwise raises LibraryMismatch, which no thread lets out
// (encodeJpegInStrips then compresses the picture whole).

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "base/Progress.h"
#include "jpeg/EntropyCoding.h"
#include "jpeg/GrowingBytes.h"
#include "jpeg/JpegOptions.h"
#include "picture/Picture.h"

namespace kastelmo::strips {

// The library does not do what the strips are built on: its MCU, its
// headers or the bits it writes at a strip's end are not the ones expected.
class LibraryMismatch : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// From now on every check of the library fails (|fail|), or holds again as
// the library says: how the tests stand in for a library whose internals
// differ (simulateLibraryMismatch, StripEncoder.h).
void failChecks(bool fail) noexcept;

// The rows of an MCU: 16 in colour (luma sampled 2 x 2, as jpeg_set_defaults
// sets it for YCbCr), 8 in grayscale.
std::int32_t mcuHeightFor(const JpegOptions& options);

// How the picture is cut.
struct StripShape {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int64_t rowsPerStrip = 0;
  std::int64_t strips = 0;
};

// What the scan is coded with: the same for every compression of the
// picture, read from each one the library has started.
struct ScanCoding {
  entropy::ScanLayout layout;
  // The bits of an MCU that repeats the DC predictors with no AC: what
  // follows each strip's last MCU; its last bit is 0.
  std::vector<std::uint8_t> endMark;
};

// A strip compressed: its scan bits without stuffing, coded as though the
// scan began with it, and what its seam takes.
struct CodedStrip {
  GrowingBytes bits;
  // The strip's own bits: [afterFirstMcu, end).
  std::uint64_t afterFirstMcu = 0;
  std::uint64_t end = 0;
  // The first MCU's blocks, coded again at the seam.
  std::array<entropy::Block, entropy::kMostBlocksInMcu> firstMcu{};
  // The DC values of each component's last block.
  entropy::Predictors last{};
  std::int32_t rows = 0;
};

// Thrown out of a strip that is given up because another failed.
struct Abandoned {};

// One thread's compressor of strips, from a row source of its own. The
// strips a thread takes go through one compression of the whole picture's
// height, each strip's rows in turn (they are whole MCU rows, which the
// library codes one by one, knowing nothing of where they lie); between two
// strips the entropy coder alone ends its pass and starts afresh (its
// predictors 0, its bits on a byte boundary). Only the picture's last strip,
// where the library pads the picture's bottom edge, has a compression of its
// own height. So the library's buffers are made once per thread, not once
// per strip.
class StripCompressor {
 public:
  // Errors: EJPEG, EOutOfResources.
  StripCompressor(const Picture& picture, const JpegOptions& options, const StripShape& shape);
  ~StripCompressor();
  StripCompressor(const StripCompressor&) = delete;
  StripCompressor& operator=(const StripCompressor&) = delete;

  // Starts the compression of the whole picture (the library checks its
  // size here) and returns the headers it writes for it: the headers of the
  // JPEG. Called before any strip. Errors: EJPEG (the picture's size),
  // LibraryMismatch.
  std::vector<std::uint8_t> headers();

  // What the scan is coded with (once a compression was started).
  const ScanCoding& coding() const noexcept;

  // Codes rows |first| to |first| + |count| - 1 of the picture into |strip|
  // (its bits' buffer reused), |last| when they are the picture's last. With
  // |progress|, its stop is checked before each row (Cancelled); once
  // |abandoned|, the strip is given up (Abandoned). Errors: those of reading
  // the rows, EJPEG, EOutOfResources, LibraryMismatch.
  void compress(std::int32_t first, std::int32_t count, bool last, const RowProgress* progress,
                const std::atomic<bool>& abandoned, CodedStrip& strip);

 private:
  class Library;
  std::unique_ptr<Library> library_;
};

}  // namespace kastelmo::strips
