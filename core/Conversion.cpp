#include "core/Conversion.h"

#include <optional>

#include "base/HelperThreads.h"
#include "core/BatchRunner.h"
#include "jpeg/JpegEncoder.h"
#include "picture/BmpReader.h"
#include "picture/DepthCategory.h"
#include "picture/SetDepth.h"

namespace kastelmo {

std::int64_t convertBitmapToJpeg(const std::string& source, const std::string& dest, const ConversionOptions& options,
                                 const RowProgress* progress) {
  if (progress) progress->throwIfStopped();
  Picture picture = readBitmapFile(source);

  Reduction reduction = options.reduction;
  if (options.grayscale && options.coupleReductionToSource) {
    // As the window chooses right after inspecting this source; a source that
    // sets no palette flag leaves it at its initial false.
    reduction = grayscaleReduction(paletteFlagFor(depthCategory(picture)) == PaletteFlag::Set);
  }
  if (const auto target = reductionChoice(reduction).target) setDepth(picture, *target);

  // Without threads lent, the conversion has every processor to itself (the
  // window's): threads of its own, started only for a picture large enough
  // to be compressed in strips.
  std::optional<HelperThreads> own;
  RowProgress withHelpers;
  if (!progress || !progress->helpers) {
    if (progress) withHelpers = *progress;
    const unsigned processors = batch::availableProcessors();
    withHelpers.helpers = &own.emplace(processors, processors - 1);
    progress = &withHelpers;
  }
  return encodeJpegFile(picture, JpegOptions(options.quality, options.grayscale), dest, progress);
}

}  // namespace kastelmo
