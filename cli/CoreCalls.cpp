#include "cli/CoreCalls.h"

#include "core/Texts.h"
#include "picture/BmpReader.h"
#include "picture/DepthCategory.h"
#include "picture/FileSize.h"

namespace kastelmo::cli {

void convertFile(const std::string& source, const std::string& dest, const ConversionOptions& options) {
  convertBitmapToJpeg(source, dest, options);
}

std::string sourceInformation(const std::string& path) {
  return texts::sourceInfoLine(depthCategory(readBitmapFile(path)), lookupFileSize(path));
}

}  // namespace kastelmo::cli
