// libFuzzer target: the whole conversion of any bytes read as a bitmap —
// reading, setting the depth, expanding the rows and compressing as JPEG —
// ends in JPEG data or in one of the program's errors, in memory that
// follows the picture's width, never its height nor its size on disk (run it
// with a memory limit, -rss_limit_mb).
//
// The choices of a run come from bytes 6 to 8 of the input, the file header's
// reserved words, which reading ignores: the colour reduction, the quality and
// the grayscale switch.
//
// The picture's size is not bounded; the work of one run is: a picture the
// encoder takes whole (up to kMostPixels) is compressed whole, a larger one
// has its rows read and reduced as the encoder would take them, as far as
// kMostPixels go. Sizes beyond the encoder's limit go to the encoder, which
// refuses them at once. The JPEG is collected in memory (a few megabytes at
// most, for kMostPixels of noise at quality 100) and its length checked
// against the count the encoder returns.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/Errors.h"
#include "jpeg/JpegEncoder.h"
#include "jpeg/MemorySink.h"
#include "picture/BmpReader.h"
#include "picture/DepthCategory.h"
#include "picture/SetDepth.h"

namespace {

using kastelmo::DepthCategory;
// The depths a colour reduction converts to.
constexpr DepthCategory kTargets[] = {DepthCategory::Bit1,  DepthCategory::Bit4,  DepthCategory::Bit8,
                                      DepthCategory::Bit15, DepthCategory::Bit16, DepthCategory::Bit24,
                                      DepthCategory::Bit32};

constexpr std::int64_t kMostPixels = std::int64_t{1} << 22;
constexpr std::int32_t kLargestJpeg = 65500;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int reduction = size > 6 ? data[6] % 8 : 0;
  const int quality = size > 7 ? data[7] % 101 : 75;  // 0 tries the library's clamp
  const bool grayscale = size > 8 && (data[8] & 1) != 0;
  try {
    kastelmo::Picture picture = kastelmo::readBitmapMemory(data, size);
    if (reduction != 0) kastelmo::setDepth(picture, kTargets[reduction - 1]);
    const std::int64_t pixels = std::int64_t{picture.width()} * picture.height();
    if (pixels <= kMostPixels || picture.width() > kLargestJpeg || picture.height() > kLargestJpeg) {
      std::vector<std::uint8_t> jpeg;
      kastelmo::MemorySink sink(jpeg);
      const std::int64_t written = kastelmo::encodeJpeg(picture, kastelmo::JpegOptions(quality, grayscale), sink);
      // What the encoder counts is what the sink took.
      if (written != static_cast<std::int64_t>(jpeg.size())) std::abort();
    } else {
      const auto rows = picture.rows();
      for (std::int32_t y = 0; std::int64_t{y} * picture.width() < kMostPixels; ++y) (void)rows->row(y);
    }
  } catch (const kastelmo::Error&) {
  }
  return 0;
}
