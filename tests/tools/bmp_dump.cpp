// Test tool: reads a bitmap and prints its pixels for comparison with other
// readers. Output: "WIDTH HEIGHT\n", then red, green, blue bytes of every
// pixel, top row first. On an error: its kind and message on standard error,
// exit status 1.

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "base/Errors.h"
#include "picture/BmpReader.h"
#include "picture/PixelRows.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s BITMAP\n", argv[0]);
    return 2;
  }
  try {
    const kastelmo::Picture picture = kastelmo::readBitmapFile(argv[1]);
    std::printf("%d %d\n", picture.width(), picture.height());
    const auto rows = picture.rows();
    const kastelmo::RowExpander expander(rows->format());
    std::vector<unsigned char> row(static_cast<std::size_t>(picture.width()) * 3);
    for (std::int32_t y = 0; y < picture.height(); ++y) {
      expander.toBgr(rows->row(y), picture.width(), row.data());
      for (std::size_t i = 0; i < row.size(); i += 3) std::swap(row[i], row[i + 2]);
      std::fwrite(row.data(), 1, row.size(), stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
  } catch (const kastelmo::Error& e) {
    std::fprintf(stderr, "%s: %s\n", e.kind(), e.what());
    return 1;
  }
}
