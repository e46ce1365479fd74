/*
 * Builds both colour tables at compile time and hands out references to them, which stay valid for
 * the whole run. ColorMatch.cpp computes indices into these tables by formula, so the order of
 * entries here and the arithmetic there must change together.
 */
#include "picture/Palette.h"

namespace kastelmo {

namespace {

constexpr RgbQuad rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return RgbQuad{blue, green, red, 0};
}

constexpr std::array<RgbQuad, 16> kStandard16 = {
    rgb(0, 0, 0),       rgb(128, 0, 0),   rgb(0, 128, 0),   rgb(128, 128, 0),
    rgb(0, 0, 128),     rgb(128, 0, 128), rgb(0, 128, 128), rgb(128, 128, 128),
    rgb(192, 192, 192), rgb(255, 0, 0),   rgb(0, 255, 0),   rgb(255, 255, 0),
    rgb(0, 0, 255),     rgb(255, 0, 255), rgb(0, 255, 255), rgb(255, 255, 255),
};

constexpr std::array<RgbQuad, 256> makeHalftone() {
  std::array<RgbQuad, 256> table{};
  for (int i = 0; i < 16; ++i) table[i] = kStandard16[i];
  for (int r = 0; r < 6; ++r) {
    for (int g = 0; g < 6; ++g) {
      for (int b = 0; b < 6; ++b) {
        // The last entry, r = g = b = 5, is 16 + 180 + 30 + 5 = 231, just below the first gray.
        table[16 + 36 * r + 6 * g + b] =
            rgb(static_cast<std::uint8_t>(51 * r), static_cast<std::uint8_t>(51 * g),
                static_cast<std::uint8_t>(51 * b));
      }
    }
  }
  // Ends at k = 23 with level 238 in entry 255.
  for (int k = 0; k < 24; ++k) {
    const auto v = static_cast<std::uint8_t>(8 + 10 * k);
    table[232 + k] = rgb(v, v, v);
  }
  return table;
}

constexpr std::array<RgbQuad, 256> kHalftone = makeHalftone();

}  // namespace

const std::array<RgbQuad, 16>& standard16Colors() { return kStandard16; }

const std::array<RgbQuad, 256>& halftonePalette() { return kHalftone; }

}  // namespace kastelmo
