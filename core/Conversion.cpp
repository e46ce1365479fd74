#include "core/Conversion.h"

#include <cerrno>
#include <cstdlib>

#include "base/Errors.h"
#include "base/TemporaryFiles.h"
#include "core/Texts.h"
#include "jpeg/FdSink.h"
#include "jpeg/JpegEncoder.h"
#include "picture/BitmapStream.h"
#include "picture/BmpReader.h"
#include "picture/DepthCategory.h"
#include "picture/FileSize.h"
#include "picture/SetDepth.h"

namespace kastelmo {

std::string temporaryFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

namespace {

// The widest and highest picture the JPEG library takes (JPEG_MAX_DIMENSION).
// A stream's bitmap beyond it is read no further than its headers: its
// conversion is refused by its size all the same.
constexpr std::int32_t kLargestJpegSide = 65500;

StreamedBitmap readStream(const Endpoint& source) {
  UniqueFd spool = createNamelessFile(temporaryFolder());
  if (!spool) throw EFOpenError(source.path, SystemError{errno});
  return readBitmapStream(*source.stream, std::move(spool), kLargestJpegSide);
}

}  // namespace

SourceBitmap readSource(const Endpoint& source) {
  if (!source.stream) return {readBitmapFile(source.path), lookupFileSize(source.path)};
  StreamedBitmap streamed = readStream(source);
  return {std::move(streamed.picture), static_cast<std::int64_t>(streamed.bytesRead)};
}

std::string sourceInformation(const Endpoint& source) {
  const SourceBitmap bitmap = readSource(source);
  return texts::sourceInfoLine(depthCategory(bitmap.picture), bitmap.bytes);
}

std::int64_t convertBitmapToJpeg(const Endpoint& source, const Endpoint& dest, const ConversionOptions& options,
                                 const RowProgress* progress, HelperThreads* pool) {
  return convertBitmap(source, dest, options, progress, pool).bytes;
}

ConvertedJpeg convertBitmap(const Endpoint& source, const Endpoint& dest, const ConversionOptions& options,
                            const RowProgress* progress, HelperThreads* pool) {
  if (progress) progress->throwIfStopped();
  Picture picture = source.stream ? readStream(source).picture : readBitmapFile(source.path);

  Reduction reduction = options.reduction;
  if (options.grayscale && options.coupleReductionToSource) {
    // As the window chooses right after inspecting this source; a source that
    // sets no palette flag leaves it at its initial false.
    reduction = grayscaleReduction(paletteFlagFor(depthCategory(picture)) == PaletteFlag::Set);
  }
  if (const auto target = reductionChoice(reduction).target) setDepth(picture, *target);

  const JpegOptions jpeg(options.quality, options.grayscale);
  if (dest.stream) {
    FdSink sink(*dest.stream);
    return {encodeJpeg(picture, jpeg, sink, progress, pool), reduction};
  }
  return {encodeJpegFile(picture, jpeg, dest.path, progress, pool, dest.times), reduction};
}

}  // namespace kastelmo
