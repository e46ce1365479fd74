#include "core/Conversion.h"

#include "core/WindowState.h"
#include "jpeg/JpegImage.h"
#include "picture/BmpReader.h"
#include "picture/DepthCategory.h"
#include "picture/FileSize.h"
#include "picture/SetDepth.h"

namespace kastelmo {

void convertBitmapToJpeg(const std::string& source, const std::string& dest, const ConversionOptions& options) {
  JpegImage jpeg;
  Picture picture = readBitmapFile(source);

  int reduction = options.reductionIndex;
  if (options.grayscale && options.coupleReductionToSource) {
    // As the window chooses right after inspecting this source; a source that
    // sets no palette flag leaves it at its initial false.
    reduction = paletteFlagFor(depthCategory(picture)) == PaletteFlag::Set ? kReduction8Bit : kReduction24Bit;
  }
  if (reduction >= 1 && reduction <= 7) setDepth(picture, static_cast<DepthCategory>(reduction));

  if (options.grayscale) jpeg.setGrayscale(true);
  jpeg.assign(picture);
  picture = Picture();  // the JPEG object holds its own copy from here on
  jpeg.setQuality(options.quality);
  jpeg.saveToFile(dest);
}

std::string resultLine(std::int64_t writtenBytes, int quality) {
  return "(直前変換後のサイズ：" + kilobytesText(writtenBytes) + "KB／圧縮率：" + std::to_string(quality) + ")";
}

}  // namespace kastelmo
