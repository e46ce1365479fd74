#pragma once

// A bitmap that takes a while to convert while its file stays tiny: a
// 40000 × 20000 24-bit header with a few bytes of pixels. The rows the file
// lacks read as black, so the conversion encodes 800 million pixels, long
// enough to stop it part way through.

#include <string>

#include "support/BmpBuilder.h"

namespace kastelmo::test {

inline std::string writeSlowBitmap(const std::string& path) {
  BmpBuilder b;
  b.width = 40000;
  b.height = 20000;
  b.bitCount = 24;
  b.pixels.assign(64, 0x80);
  b.writeTo(path);
  return path;
}

}  // namespace kastelmo::test
