// The fast matchers against the brute-force rule, over millions of colours:
// the whole colour cube or a stride through it, random colours, the colours
// around every midpoint of two entries (where ties and near-ties live), and
// every mix of the channel values where a nearest level changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "picture/ColorMatch.h"
#include "picture/Palette.h"
#include "NearestEntry.h"

namespace kastelmo {
namespace {

using test::nearestEntryBruteForce;

// A matcher made with the code it is asked to run.
using MakeMatcher = std::function<ColorMatcher(MatchCode)>;

// The matcher's index for one colour.
int nearestOf(const ColorMatcher& matcher, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const std::uint8_t bgr[3] = {b, g, r};
  std::uint8_t index = 0xEE;
  matcher.matchRow(bgr, 1, &index);
  return index;
}

struct Colour {
  std::uint8_t r, g, b;
};

std::vector<RgbQuad> asVector(const auto& table) { return std::vector<RgbQuad>(table.begin(), table.end()); }

RgbQuad rgb(int r, int g, int b) {
  return RgbQuad{static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(r), 0};
}

std::uint8_t clampChannel(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Colours for |table|: every |stride|-th colour of the cube, |randomCount|
// random ones, and each entry pair's midpoint with its neighbours up to
// |radius| levels away in each channel.
std::vector<Colour> sampleColours(const std::vector<RgbQuad>& table, std::uint32_t stride, int randomCount,
                                  std::uint32_t seed, int radius = 1) {
  std::vector<Colour> colours;
  for (std::uint32_t v = 0; v < (1u << 24); v += stride) {
    colours.push_back({static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                       static_cast<std::uint8_t>(v)});
  }
  std::mt19937 random(seed);
  for (int i = 0; i < randomCount; ++i) {
    const std::uint32_t v = random();
    colours.push_back({static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                       static_cast<std::uint8_t>(v)});
  }
  for (std::size_t i = 0; i < table.size(); ++i) {
    for (std::size_t j = i; j < table.size(); ++j) {
      const int mr = (table[i].red + table[j].red) / 2, mg = (table[i].green + table[j].green) / 2,
                mb = (table[i].blue + table[j].blue) / 2;
      for (int dr = -radius; dr <= radius; ++dr)
        for (int dg = -radius; dg <= radius; ++dg)
          for (int db = -radius; db <= radius; ++db)
            colours.push_back({clampChannel(mr + dr), clampChannel(mg + dg), clampChannel(mb + db)});
    }
  }
  return colours;
}

// Compares a matcher, made with the fastest code and with the plain C++, with
// the brute-force rule on its table, matching all |colours| as rows of
// pixels; reports the first few differences.
void expectSameAsBruteForce(const MakeMatcher& make, const std::vector<Colour>& colours) {
  const std::vector<RgbQuad> table = make(MatchCode::Fastest).table();
  std::vector<std::uint8_t> bgr;
  bgr.reserve(colours.size() * 3);
  for (const Colour& c : colours) bgr.insert(bgr.end(), {c.b, c.g, c.r});
  std::vector<std::uint8_t> expected(colours.size());
  for (std::size_t i = 0; i < colours.size(); ++i) {
    expected[i] =
        static_cast<std::uint8_t>(nearestEntryBruteForce(table, colours[i].r, colours[i].g, colours[i].b));
  }
  for (const auto& [code, name] :
       {std::pair{MatchCode::Fastest, "fastest"}, std::pair{MatchCode::PlainCpp, "plain C++"}}) {
    SCOPED_TRACE(name);
    const ColorMatcher m = make(code);
    ASSERT_EQ(m.table(), table);
    // Rows of an odd length, so that most end in a part block.
    constexpr std::size_t kRow = 1001;
    std::vector<std::uint8_t> indices(colours.size());
    for (std::size_t x = 0; x < colours.size(); x += kRow) {
      m.matchRow(bgr.data() + 3 * x, std::min(kRow, colours.size() - x), indices.data() + x);
    }
    int failures = 0;
    for (std::size_t i = 0; i < colours.size(); ++i) {
      const Colour& c = colours[i];
      if (indices[i] != expected[i] && ++failures <= 5) {
        ADD_FAILURE() << "colour (" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << "): matcher "
                      << int(indices[i]) << ", brute force " << int(expected[i]);
      }
    }
    EXPECT_EQ(failures, 0) << "of " << colours.size() << " colours";
  }
}

// Channel values on both sides of every place where a group's nearest level
// changes: 64/65 (0 or 128), 127/128 (0 or 255), 25/26 … 229/230 (the cube),
// the halfway points to 192 gray and to the grays, and the ends.
std::vector<Colour> channelBoundaryMixes() {
  std::vector<int> values = {0,   1,   2,   63,  64,  65,  66,  126, 127, 128, 129, 159,
                             160, 161, 191, 192, 193, 223, 224, 225, 253, 254, 255};
  for (int m = 25; m < 255; m += 51) values.insert(values.end(), {m - 1, m, m + 1, m + 2});
  for (int g = 8; g < 238; g += 10) values.insert(values.end(), {g + 4, g + 5, g + 6});
  std::vector<Colour> colours;
  for (int r : values)
    for (int g : values)
      for (int b : values) colours.push_back({clampChannel(r), clampChannel(g), clampChannel(b)});
  return colours;
}

TEST(ColorMatch, HalftonePaletteEqualsBruteForce) {
  const MakeMatcher make = [](MatchCode code) { return ColorMatcher::halftone(code); };
  const std::vector<RgbQuad> table = asVector(halftonePalette());
  EXPECT_EQ(make(MatchCode::Fastest).table(), table);
  // The stride is prime, so it walks through every channel value.
  expectSameAsBruteForce(make, sampleColours(table, 11, 500000, 1));
  expectSameAsBruteForce(make, channelBoundaryMixes());
}

TEST(ColorMatch, Standard16ColoursEqualBruteForce) {
  const MakeMatcher make = [](MatchCode code) { return ColorMatcher::standard16(code); };
  const std::vector<RgbQuad> table = asVector(standard16Colors());
  EXPECT_EQ(make(MatchCode::Fastest).table(), table);
  // Every third colour of the cube: 5.6 million.
  expectSameAsBruteForce(make, sampleColours(table, 3, 0, 0));
  expectSameAsBruteForce(make, channelBoundaryMixes());
}

TEST(ColorMatch, TwoColoursEqualBruteForce) {
  // Colour tables of 1-bit pictures are whatever the source had: equal
  // entries, neighbours one level apart, opposite corners, gray ramps.
  const std::vector<std::vector<RgbQuad>> tables = {
      {rgb(0, 0, 0), rgb(255, 255, 255)},   {rgb(255, 255, 255), rgb(0, 0, 0)},
      {rgb(0, 0, 0), rgb(1, 1, 1)},         {rgb(7, 7, 7), rgb(7, 7, 7)},
      {rgb(10, 200, 30), rgb(11, 200, 30)}, {rgb(255, 0, 0), rgb(0, 0, 255)},
      {rgb(100, 0, 0), rgb(0, 101, 0)},     {rgb(12, 34, 56), rgb(201, 99, 150)},
  };
  for (const auto& table : tables) {
    SCOPED_TRACE(testing::Message() << "table (" << int(table[0].red) << "," << int(table[0].green) << ","
                                    << int(table[0].blue) << ") (" << int(table[1].red) << ","
                                    << int(table[1].green) << "," << int(table[1].blue) << ")");
    const MakeMatcher make = [&](MatchCode code) { return ColorMatcher::twoColours(table[0], table[1], code); };
    EXPECT_EQ(make(MatchCode::Fastest).table(), table);
    expectSameAsBruteForce(make, sampleColours(table, 37, 100000, 2));
  }
}

TEST(ColorMatch, TiesGoToTheLowestIndex) {
  struct Case {
    MakeMatcher make;
    Colour colour;
    int expected;
    const char* why;
  };
  const MakeMatcher halftone = [](MatchCode code) { return ColorMatcher::halftone(code); };
  const MakeMatcher standard = [](MatchCode code) { return ColorMatcher::standard16(code); };
  const auto two = [](RgbQuad a, RgbQuad b) {
    return MakeMatcher([=](MatchCode code) { return ColorMatcher::twoColours(a, b, code); });
  };
  const Case cases[] = {
      {halftone, {0, 0, 0}, 0, "black is entry 0 and cube entry 16"},
      {halftone, {255, 0, 0}, 9, "red is entry 9 and cube entry 196"},
      {halftone, {255, 255, 255}, 15, "white is entry 15 and cube entry 231"},
      {halftone, {128, 128, 128}, 7, "128 gray is entry 7 and gray entry 244"},
      {halftone, {13, 13, 13}, 232, "halfway between grays 8 (232) and 18 (233)"},
      {halftone, {0, 115, 0}, 2, "13 from (0, 128, 0) (2) and from cube (0, 102, 0) (28)"},
      {halftone, {160, 160, 160}, 247, "nearest the 158 gray"},
      {standard, {160, 160, 160}, 7, "32 from 128 gray (7) and from 192 gray (8)"},
      {standard, {64, 0, 0}, 0, "64 from black (0) and from (128, 0, 0) (1)"},
      {two(rgb(0, 0, 0), rgb(255, 255, 255)), {127, 127, 127}, 0, "nearer black"},
      {two(rgb(0, 0, 0), rgb(255, 255, 255)), {128, 128, 128}, 1, "nearer white"},
      {two(rgb(0, 0, 0), rgb(2, 0, 0)), {1, 9, 9}, 0, "equally far from both"},
      {two(rgb(2, 0, 0), rgb(0, 0, 0)), {1, 9, 9}, 0, "equally far from both, swapped"},
      {two(rgb(5, 5, 5), rgb(5, 5, 5)), {5, 5, 5}, 0, "equal entries"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const ColorMatcher fastest = c.make(MatchCode::Fastest);
    EXPECT_EQ(nearestOf(fastest, c.colour.r, c.colour.g, c.colour.b), c.expected);
    EXPECT_EQ(nearestOf(c.make(MatchCode::PlainCpp), c.colour.r, c.colour.g, c.colour.b), c.expected);
    EXPECT_EQ(nearestEntryBruteForce(fastest.table(), c.colour.r, c.colour.g, c.colour.b), c.expected);
  }
}

TEST(ColorMatch, RowMatchingEqualsSingleMatches) {
  // Runs of equal pixels and changes between them, as blue, green, red.
  const std::vector<std::uint8_t> row = {0,  0,   0,  0, 0, 0, 10,  200, 30,  10, 200, 30,
                                         10, 200, 31, 0, 0, 0, 255, 255, 255, 40, 128, 250};
  for (const ColorMatcher& matcher : {ColorMatcher::halftone(), ColorMatcher::standard16(),
                                      ColorMatcher::twoColours(rgb(10, 200, 30), rgb(0, 0, 0))}) {
    std::vector<std::uint8_t> indices(row.size() / 3, 0xEE);
    matcher.matchRow(row.data(), indices.size(), indices.data());
    for (std::size_t x = 0; x < indices.size(); ++x) {
      EXPECT_EQ(indices[x],
                nearestEntryBruteForce(matcher.table(), row[3 * x + 2], row[3 * x + 1], row[3 * x]))
          << "pixel " << x << " of " << matcher.table().size() << " colours";
    }
  }
}

}  // namespace
}  // namespace kastelmo
