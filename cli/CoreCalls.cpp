#include "cli/CoreCalls.h"

#include "core/Conversion.h"
#include "core/Texts.h"
#include "picture/BmpReader.h"
#include "picture/DepthCategory.h"
#include "picture/FileSize.h"

namespace kastelmo::cli {

std::string sourceInformation(const std::string& path) {
  return texts::sourceInfoLine(depthCategory(readBitmapFile(path)), lookupFileSize(path));
}

std::string standardInputInformation() {
  const SourceBitmap source = readSource(Endpoint("-", 0));
  return texts::sourceInfoLine(depthCategory(source.picture), source.bytes);
}

}  // namespace kastelmo::cli
