#include "cli/CoreCalls.h"

#include "core/Texts.h"
#include "picture/BmpReader.h"
#include "picture/DepthCategory.h"
#include "picture/FileSize.h"

namespace kastelmo::cli {

std::string sourceInformation(const std::string& path) {
  return texts::sourceInfoLine(depthCategory(readBitmapFile(path)), lookupFileSize(path));
}

}  // namespace kastelmo::cli
