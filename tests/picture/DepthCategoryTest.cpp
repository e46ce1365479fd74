// The depth category of every kind of source, read from a bitmap built byte by
// byte, and what it does to the palette flag.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "ReadHelpers.h"
#include "picture/BmpReader.h"
#include "picture/DepthCategory.h"

namespace kastelmo::test {
namespace {

// Drives a table of small bitmaps through the reader and holds each picture's depth category, and
// the palette flag that follows from it, to the expected pair. bitmap() builds the bytes,
// categoryCases() joins them with the answers, and the parameterised test reads them through
// readBoth(), so the file and memory readings must agree before the category is asked for. A
// second test reads the same table again to see which pixel formats it reaches. A new format
// therefore needs a row in the table rather than a test of its own.
struct CategoryCase {
  std::string name;
  std::vector<std::uint8_t> bytes;
  DepthCategory category;
  PaletteFlag flag;
};

// GoogleTest prints a failing parameter through this operator; without it the message would show
// the raw bytes of the struct instead of the case name.
std::ostream& operator<<(std::ostream& os, const CategoryCase& c) { return os << c.name; }

BmpBuilder bitmap(std::uint32_t headerSize, std::uint16_t bits, std::uint32_t compression = 0,
                  std::optional<std::vector<std::uint32_t>> masks = std::nullopt) {
  BmpBuilder b;
  b.headerSize = headerSize;
  b.width = 3;
  b.height = 2;
  b.bitCount = bits;
  b.compression = compression;
  b.masks = masks;
  if (bits <= 8) {
    // A full table of 2, 16 or 256 entries, so no pixel value can point past it; the last index,
    // 255, still fits the red byte.
    for (int i = 0; i < (1 << bits); ++i) b.palette.push_back(Rgb{std::uint8_t(i), 0, 0});
  }
  if (compression == 1 || compression == 2) {
    // Codes for both rows: a run of two pixels, end of row, a run of one, end of picture. They
    // suit 8-bit and 4-bit data alike; in 4-bit data the value 1 stands for entries 0 and 1 in
    // turn.
    b.pixels = {2, 1, 0, 0, 1, 1, 0, 1};
  } else {
    b.pixels.assign(b.stride() * 2, 0x5A);
  }
  return b;
}

std::vector<CategoryCase> categoryCases() {
  using C = DepthCategory;
  using F = PaletteFlag;
  // Green has six bits in 0x07E0 and five in 0x03E0; with bit fields that difference separates
  // Bit16 from Custom below.
  const std::vector<std::uint32_t> m565{0xF800, 0x07E0, 0x001F}, m555{0x7C00, 0x03E0, 0x001F};
  return {
      {"OneBit", bitmap(40, 1).bytes(), C::Bit1, F::Set},
      {"FourBit", bitmap(40, 4).bytes(), C::Bit4, F::Set},
      {"EightBit", bitmap(40, 8).bytes(), C::Bit8, F::Set},
      {"SixteenBitNoBitFields", bitmap(40, 16).bytes(), C::Bit15, F::Clear},
      {"SixteenBit565", bitmap(40, 16, 3, m565).bytes(), C::Bit16, F::Clear},
      // Only the green mask decides: 0x07E0 with other red and blue masks is still 16-bit.
      {"SixteenBitGreen565Only", bitmap(40, 16, 3, std::vector<std::uint32_t>{0x001F, 0x07E0, 0xF800}).bytes(),
       C::Bit16, F::Clear},
      {"SixteenBit555BitFields", bitmap(40, 16, 3, m555).bytes(), C::Custom, F::Keep},
      {"SixteenBitZeroMasks", bitmap(40, 16, 3, std::vector<std::uint32_t>{0, 0, 0}).bytes(), C::Custom, F::Keep},
      {"TwentyFourBit", bitmap(40, 24).bytes(), C::Bit24, F::Clear},
      {"ThirtyTwoBit", bitmap(40, 32).bytes(), C::Bit32, F::Clear},
      {"ThirtyTwoBitFieldsStandard", bitmap(40, 32, 3, std::vector<std::uint32_t>{0xFF0000, 0xFF00, 0xFF}).bytes(),
       C::Custom, F::Keep},
      {"ThirtyTwoBitFieldsOdd", bitmap(40, 32, 3, std::vector<std::uint32_t>{0x3FF00000, 0xFFC00, 0x3FF}).bytes(),
       C::Custom, F::Keep},
      {"CoreOneBit", bitmap(12, 1).bytes(), C::Bit1, F::Set},
      {"CoreFourBit", bitmap(12, 4).bytes(), C::Bit4, F::Set},
      {"CoreEightBit", bitmap(12, 8).bytes(), C::Bit8, F::Set},
      {"CoreTwentyFourBit", bitmap(12, 24).bytes(), C::Bit24, F::Clear},
      {"V4Header565", bitmap(108, 16, 3, m565).bytes(), C::Bit16, F::Clear},
      {"V5Header555", bitmap(124, 16, 3, m555).bytes(), C::Custom, F::Keep},
      {"V5HeaderTwentyFourBit", bitmap(124, 24).bytes(), C::Bit24, F::Clear},
      {"RunLength8", bitmap(40, 8, 1).bytes(), C::DeviceDependent, F::Keep},
      {"RunLength4", bitmap(40, 4, 2).bytes(), C::DeviceDependent, F::Keep},
      {"ZeroByteFile", {}, C::DeviceDependent, F::Keep},
  };
}

class Category : public ::testing::TestWithParam<CategoryCase> {};

TEST_P(Category, OfTheReadPictureWithItsPaletteFlag) {
  const CategoryCase& c = GetParam();
  const Picture p = readBoth(c.bytes);
  const DepthCategory category = depthCategory(p);
  EXPECT_EQ(c.category, category);
  EXPECT_EQ(category, depthCategory(p)) << "asking twice gives the same answer";
  EXPECT_EQ(c.flag, paletteFlagFor(category));
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores. tempPath() builds on it too, which gives each case its own file.
INSTANTIATE_TEST_SUITE_P(Table, Category, ::testing::ValuesIn(categoryCases()),
                         [](const auto& info) { return info.param.name; });

// The category goes by the rows' pixel format alone: the table above reads a
// bitmap of each, so a new format without a case there fails here.
TEST(CategoryTable, ReadsEveryPixelFormat) {
  std::set<PixelFormat> seen;
  for (const CategoryCase& c : categoryCases()) seen.insert(readBoth(c.bytes).format().pixels);
  // Decoded32 is the last of the formats.
  for (int f = 0; f <= static_cast<int>(PixelFormat::Decoded32); ++f) {
    // A set counts a value 0 or 1 times, so this asks only whether the format was seen. The loop
    // needs the enum values to run from 0 without gaps.
    EXPECT_EQ(seen.count(static_cast<PixelFormat>(f)), 1u) << "no case reads pixel format " << f;
  }
}

}  // namespace
}  // namespace kastelmo::test
