// libFuzzer target: the whole conversion of any bytes read as a bitmap —
// reading, setting the depth, expanding the rows and compressing as JPEG in
// memory — ends in JPEG data or in one of the program's errors.
//
// The choices of a run come from bytes 6 to 8 of the input, the file header's
// reserved words, which reading ignores: the colour reduction, the quality and
// the grayscale switch.

#include <cstddef>
#include <cstdint>

#include "base/Errors.h"
#include "jpeg/JpegImage.h"
#include "picture/BmpReader.h"
#include "picture/DepthCategory.h"
#include "picture/SetDepth.h"

namespace {
using kastelmo::DepthCategory;
// The depths a colour reduction converts to.
constexpr DepthCategory kTargets[] = {DepthCategory::Bit1,  DepthCategory::Bit4,  DepthCategory::Bit8,
                                      DepthCategory::Bit15, DepthCategory::Bit16, DepthCategory::Bit24,
                                      DepthCategory::Bit32};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int reduction = size > 6 ? data[6] % 8 : 0;   // 0: none, else kTargets[reduction - 1]
  const int quality = size > 7 ? data[7] % 101 : 75;  // 0 tries the library's clamp
  const bool grayscale = size > 8 && (data[8] & 1) != 0;
  try {
    // Small enough that a run stays quick; the reading limits are tried by the other target.
    kastelmo::Picture picture = kastelmo::readBitmapMemory(data, size, kastelmo::ReadLimits{16u << 20});
    if (reduction != 0) kastelmo::setDepth(picture, kTargets[reduction - 1]);
    kastelmo::JpegImage jpeg;
    jpeg.setGrayscale(grayscale);
    jpeg.assign(picture);
    jpeg.setQuality(quality);
    (void)jpeg.compressedData();
  } catch (const kastelmo::Error&) {
  }
  return 0;
}
