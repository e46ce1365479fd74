#include "core/Conversion.h"

#include "jpeg/JpegImage.h"
#include "picture/BmpReader.h"
#include "picture/DepthCategory.h"
#include "picture/SetDepth.h"

namespace kastelmo {

void convertBitmapToJpeg(const std::string& source, const std::string& dest, const ConversionOptions& options,
                         const RowProgress* progress) {
  if (progress) progress->throwIfStopped();
  JpegImage jpeg;
  Picture picture = readBitmapFile(source);

  Reduction reduction = options.reduction;
  if (options.grayscale && options.coupleReductionToSource) {
    // As the window chooses right after inspecting this source; a source that
    // sets no palette flag leaves it at its initial false.
    reduction = grayscaleReduction(paletteFlagFor(depthCategory(picture)) == PaletteFlag::Set);
  }
  if (const auto target = reductionChoice(reduction).target) setDepth(picture, *target);

  if (options.grayscale) jpeg.setGrayscale(true);
  jpeg.assign(picture);
  picture = Picture();  // the JPEG object holds its own copy from here on
  jpeg.setQuality(options.quality);
  jpeg.saveToFile(dest, progress);
}

}  // namespace kastelmo
