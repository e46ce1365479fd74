#pragma once

// One conversion: read the source bitmap, set its depth if asked, encode it
// as JPEG and write the destination. Shared by the window's convert button and
// the command line, so both write the same bytes.

#include <cstdint>
#include <string>

namespace kastelmo {

struct ConversionOptions {
  int reductionIndex = 0;  // 0 none, 1..7 the depth category with that ordinal
  bool grayscale = false;
  int quality = 100;
  // When set, the reduction follows the grayscale coupling for the source
  // just read (8-bit for a palette source, else 24-bit), as the window would
  // choose it right after inspecting this source.
  bool coupleReductionToSource = false;
};

// Runs the conversion. Errors: those of reading, setting the depth and writing.
void convertBitmapToJpeg(const std::string& source, const std::string& dest,
                         const ConversionOptions& options);

// The result line for a written file size and quality:
// "(直前変換後のサイズ：NKB／圧縮率：Q)".
std::string resultLine(std::int64_t writtenBytes, int quality);

}  // namespace kastelmo
