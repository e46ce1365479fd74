#pragma once

// How a picture is compressed: what the caller chooses, nothing more. The
// encoder (JpegEncoder.h), the strips (StripEncoder.h) and the library calls
// (LibraryCalls.h) all take it.

namespace kastelmo {

// How to compress: both are the caller's to say.
struct JpegOptions {
  JpegOptions(int quality, bool grayscale) : quality(quality), grayscale(grayscale) {}

  // Passed on as is; the library clamps it to 1..100.
  int quality;
  // One gray component instead of YCbCr.
  bool grayscale;
};

}  // namespace kastelmo
