// The fixed colour tables of the colour reduction, entry by entry, and the
// brute-force matching rule on hand-worked cases.

#include <gtest/gtest.h>

#include <vector>

#include "picture/Palette.h"
#include "NearestEntry.h"

namespace kastelmo {
namespace {

using test::nearestEntryBruteForce;

RgbQuad rgb(int r, int g, int b) {
  return RgbQuad{static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(r), 0};
}

TEST(Palette, Standard16ColoursInTableOrder) {
  const std::vector<RgbQuad> expected = {
      rgb(0, 0, 0),       rgb(128, 0, 0),   rgb(0, 128, 0),   rgb(128, 128, 0),
      rgb(0, 0, 128),     rgb(128, 0, 128), rgb(0, 128, 128), rgb(128, 128, 128),
      rgb(192, 192, 192), rgb(255, 0, 0),   rgb(0, 255, 0),   rgb(255, 255, 0),
      rgb(0, 0, 255),     rgb(255, 0, 255), rgb(0, 255, 255), rgb(255, 255, 255),
  };
  EXPECT_EQ(std::vector<RgbQuad>(standard16Colors().begin(), standard16Colors().end()), expected);
}

TEST(Palette, HalftonePalette) {
  const auto& h = halftonePalette();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(h[i], standard16Colors()[i]) << "entry " << i;
  struct Entry {
    int index;
    RgbQuad colour;
  };
  const Entry entries[] = {
      {16, rgb(0, 0, 0)},      {17, rgb(0, 0, 51)},    {22, rgb(0, 51, 0)},       {52, rgb(51, 0, 0)},
      {67, rgb(51, 102, 153)}, {196, rgb(255, 0, 0)},  {215, rgb(255, 153, 51)},  {231, rgb(255, 255, 255)},
      {232, rgb(8, 8, 8)},     {233, rgb(18, 18, 18)}, {244, rgb(128, 128, 128)}, {255, rgb(238, 238, 238)},
  };
  for (const Entry& e : entries) EXPECT_EQ(h[e.index], e.colour) << "entry " << e.index;
  // The whole cube, each level once per channel, and every reserved byte 0.
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) EXPECT_EQ(h[16 + 36 * r + 6 * g + b], rgb(51 * r, 51 * g, 51 * b));
  for (int k = 0; k < 24; ++k) EXPECT_EQ(h[232 + k], rgb(8 + 10 * k, 8 + 10 * k, 8 + 10 * k));
  for (const RgbQuad& q : h) EXPECT_EQ(q.reserved, 0);
}

TEST(Palette, BruteForceIsNearestThenLowestIndex) {
  const std::vector<RgbQuad> table = {rgb(0, 0, 0), rgb(10, 0, 0), rgb(0, 10, 0), rgb(10, 0, 0),
                                      rgb(200, 200, 200)};
  EXPECT_EQ(nearestEntryBruteForce(table, 0, 0, 0), 0);
  EXPECT_EQ(nearestEntryBruteForce(table, 5, 0, 0),
            0);  // 25 from entries 0 and 1
  EXPECT_EQ(nearestEntryBruteForce(table, 6, 0, 0),
            1);                                          // entry 3 is the same colour, later
  EXPECT_EQ(nearestEntryBruteForce(table, 5, 5, 0), 0);  // 50 from 0, 1 and 2
  EXPECT_EQ(nearestEntryBruteForce(table, 6, 6, 0),
            1);  // 52 from 1 and 2, 72 from 0
  EXPECT_EQ(nearestEntryBruteForce(table, 3, 9, 0), 2);
  EXPECT_EQ(nearestEntryBruteForce(table, 255, 0, 255), 4);
  // Squared distances, not summed differences: black is 9 from (9, 0, 0) and
  // 10 from (5, 5, 0) by sums, but 81 and 50 squared.
  EXPECT_EQ(nearestEntryBruteForce({rgb(9, 0, 0), rgb(5, 5, 0)}, 0, 0, 0), 1);
}

}  // namespace
}  // namespace kastelmo
