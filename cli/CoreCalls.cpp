/*
 * Describes a source bitmap in one line of text, whether it comes from a named path or from
 * descriptor 0, with the same wording for both.
 */
#include "cli/CoreCalls.h"

#include "core/Conversion.h"
#include "core/Texts.h"
#include "picture/DepthCategory.h"

namespace kastelmo::cli {

namespace {

std::string informationOf(const SourceBitmap& source) {
  return texts::sourceInfoLine(depthCategory(source.picture), source.bytes);
}

}  // namespace

std::string sourceInformation(const std::string& path) { return informationOf(readSource(path)); }

std::string standardInputInformation() { return informationOf(readSource(Endpoint("-", 0))); }

}  // namespace kastelmo::cli
