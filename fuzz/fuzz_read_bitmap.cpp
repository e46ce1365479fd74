// libFuzzer target: reading any bytes as a bitmap ends in a picture or in one
// of the program's errors, never in a crash or a hang, and in memory that
// follows what is read, not the size the header claims (run it with a memory
// limit, -rss_limit_mb).
//
// A picture is read the ways the program reads one: its depth category (the
// information line), and its rows sampled over a grid of up to 64 × 64
// pixels as the preview reads them, whatever the picture's size.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/Errors.h"
#include "picture/BmpReader.h"
#include "picture/DepthCategory.h"
#include "picture/RowReader.h"

namespace {

constexpr std::int32_t kGrid = 64;

// Up to |count| positions spread over 0 .. size - 1, ascending.
std::vector<std::int32_t> spread(std::int32_t size, std::int32_t count) {
  std::vector<std::int32_t> out;
  const std::int32_t n = std::min(size, count);
  for (std::int32_t i = 0; i < n; ++i) {
    out.push_back(static_cast<std::int32_t>((2 * static_cast<std::int64_t>(i) + 1) * size / (2 * n)));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const kastelmo::Picture picture = kastelmo::readBitmapMemory(data, size);
    (void)kastelmo::depthCategory(picture);
    const auto rows = picture.fileRows();
    const std::vector<std::int32_t> columns = spread(picture.width(), kGrid);
    std::vector<std::uint8_t> out(columns.size() * 4);
    for (const std::int32_t y : spread(picture.height(), kGrid)) rows->readColumns(y, columns, out.data());
  } catch (const kastelmo::Error&) {
  }
  return 0;
}
