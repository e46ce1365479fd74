// kastelmo-convert: the window's conversion, driven from a command line.
//
//   kastelmo-convert --info SOURCE
//   kastelmo-convert [--quality N] [--reduce none|1|4|8|15|16|24|32] [--grayscale] SOURCE DEST

#include <charconv>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/Errors.h"
#include "core/Conversion.h"
#include "core/Texts.h"
#include "picture/BmpReader.h"
#include "picture/DepthCategory.h"
#include "picture/FileSize.h"

namespace {

constexpr const char* kUsage =
    "usage: kastelmo-convert --info SOURCE\n"
    "       kastelmo-convert [--quality N] [--reduce none|1|4|8|15|16|24|32] [--grayscale] SOURCE DEST\n";

int usageError(const std::string& why) {
  std::fprintf(stderr, "kastelmo-convert: %s\n%s", why.c_str(), kUsage);
  return 2;
}

bool parseQuality(std::string_view text, int& quality) {
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, quality);
  return ec == std::errc() && ptr == end && quality >= 1 && quality <= 100;
}

int info(const std::string& source) {
  const std::int64_t size = kastelmo::lookupFileSize(source);
  const kastelmo::DepthCategory category = kastelmo::depthCategory(kastelmo::readBitmapFile(source));
  std::printf("%s\n", kastelmo::texts::sourceInfoLine(category, size).c_str());
  return 0;
}

int run(const std::vector<std::string>& args) {
  if (args.size() == 2 && args[0] == "--info") return info(args[1]);

  kastelmo::ConversionOptions options;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--grayscale") {
      options.grayscale = true;
      options.coupleReductionToSource = true;
    } else if (a == "--quality" || a == "--reduce") {
      if (i + 1 == args.size()) return usageError(a + " needs a value");
      const std::string& value = args[++i];
      if (a == "--quality") {
        if (!parseQuality(value, options.quality)) return usageError("quality must be 1 to 100: " + value);
      } else {
        const auto reduction = kastelmo::reductionForWord(value);
        if (!reduction) return usageError("unknown reduction: " + value);
        options.reduction = *reduction;
      }
    } else if (a == "--") {
      paths.insert(paths.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    } else if (a.size() > 1 && a[0] == '-') {
      return usageError("unknown option: " + a);
    } else {
      paths.push_back(a);
    }
  }
  if (paths.size() != 2) return usageError("SOURCE and DEST are needed");

  kastelmo::convertBitmapToJpeg(paths[0], paths[1], options);
  const std::string line = kastelmo::texts::resultLine(kastelmo::lookupFileSize(paths[1]), options.quality);
  std::printf("%s\n", line.c_str());
  return 0;
}

void reportError(const std::string& message) {
  std::fprintf(stderr, "%s\n", kastelmo::texts::errorBoxText(message).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    return run(args);
  } catch (const kastelmo::Error& e) {
    reportError(kastelmo::texts::errorMessage(e));
  } catch (const std::bad_alloc&) {
    reportError(kastelmo::texts::errorMessage(kastelmo::ErrorKind::OutOfResources));
  }
  return 1;
}
