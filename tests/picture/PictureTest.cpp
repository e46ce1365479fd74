// The picture model: row sizes, the pixel format table, copies and the
// empty picture.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ReadHelpers.h"
#include "picture/DepthCategory.h"
#include "picture/Picture.h"
#include "picture/PixelFormat.h"
#include "picture/SetDepth.h"

namespace kastelmo::test {
namespace {

TEST(RowBytes, PaddedToFourBytes) {
  struct Row {
    std::uint64_t width;
    std::uint32_t bits;
    std::uint64_t bytes;
  };
  for (const Row& r : std::vector<Row>{{1, 1, 4},
                                       {32, 1, 4},
                                       {33, 1, 8},
                                       {9, 4, 8},
                                       {3, 8, 4},
                                       {5, 8, 8},
                                       {1, 16, 4},
                                       {3, 16, 8},
                                       {1, 24, 4},
                                       {3, 24, 12},
                                       {5, 24, 16},
                                       {1, 32, 4},
                                       {0, 24, 0},
                                       {0x7FFFFFFF, 32, 0x1FFFFFFFCull}}) {
    EXPECT_EQ(r.bytes, rowBytes(r.width, r.bits)) << r.width << "x" << r.bits;
  }
  EXPECT_EQ(0u, rowBytes(UINT64_MAX / 8, 32)) << "overflow gives 0";
}

// The one place the header fields decide the format; every combination the
// program refuses gives none.
TEST(PixelFormatTable, FromBitCountCompressionAndMasks) {
  using F = PixelFormat;
  const ColorMasks m565{0xF800, 0x07E0, 0x001F}, m555{0x7C00, 0x03E0, 0x001F}, m888{0xFF0000, 0xFF00, 0xFF};
  struct Row {
    std::uint16_t bits;
    std::uint32_t compression;
    ColorMasks masks;
    std::optional<PixelFormat> format;
    int bitsPerPixel;
    ColourBytes colourBytes;
  };
  const Row rows[] = {
      {1, kCompressionNone, {}, F::Indexed1, 1, ColourBytes::Other},
      {4, kCompressionNone, {}, F::Indexed4, 4, ColourBytes::Other},
      {8, kCompressionNone, {}, F::Indexed8, 8, ColourBytes::Other},
      {16, kCompressionNone, {}, F::Rgb555, 16, ColourBytes::Other},
      // Masks count only with bit fields.
      {16, kCompressionNone, m565, F::Rgb555, 16, ColourBytes::Other},
      {24, kCompressionNone, {}, F::Bgr24, 24, ColourBytes::Bgr},
      {32, kCompressionNone, {}, F::Bgrx32, 32, ColourBytes::Bgrx},
      {16, kCompressionBitFields, m565, F::BitFields565, 16, ColourBytes::Other},
      // Only the green mask makes the 16-bit format.
      {16, kCompressionBitFields, {0x001F, 0x07E0, 0xF800}, F::BitFields565, 16, ColourBytes::Other},
      {16, kCompressionBitFields, m555, F::BitFields16, 16, ColourBytes::Other},
      {16, kCompressionBitFields, {}, F::BitFields16, 16, ColourBytes::Other},
      {32, kCompressionBitFields, m888, F::BitFields32Bgrx, 32, ColourBytes::Bgrx},
      {32, kCompressionBitFields, {0xFF, 0xFF00, 0xFF0000}, F::BitFields32, 32, ColourBytes::Other},
      {32, kCompressionBitFields, {0x3FF00000, 0xFFC00, 0x3FF}, F::BitFields32, 32, ColourBytes::Other},
      {8, kCompressionRle8, {}, F::Decoded32, 32, ColourBytes::Bgrx},
      {4, kCompressionRle4, {}, F::Decoded32, 32, ColourBytes::Bgrx},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.bits << " bits, compression " << r.compression);
    ASSERT_EQ(pixelFormatFor(r.bits, r.compression, r.masks), r.format);
    EXPECT_EQ(traitsOf(*r.format).bitsPerPixel, r.bitsPerPixel);
    EXPECT_EQ(traitsOf(*r.format).colourBytes, r.colourBytes);
  }
  struct Refused {
    std::uint16_t bits;
    std::uint32_t compression;
  };
  for (const Refused r :
       {Refused{0, 0}, Refused{2, 0}, Refused{15, 0}, Refused{48, 0}, Refused{1, 3}, Refused{8, 3}, Refused{24, 3},
        Refused{4, 1}, Refused{24, 1}, Refused{8, 2}, Refused{16, 2}, Refused{24, 4}, Refused{24, 5}, Refused{32, 6}}) {
    EXPECT_EQ(pixelFormatFor(r.bits, r.compression, m888), std::nullopt) << r.bits << "/" << r.compression;
  }
}

TEST(PictureCopies, SettingTheDepthOfOneLeavesTheOther) {
  const BmpBuilder b = bmp24(5, 3, [](int x, int y) { return Rgb{std::uint8_t(40 * x), std::uint8_t(90 * y), 200}; });
  const auto bytes = b.bytes();
  const Picture original = readBitmapMemory(bytes.data(), bytes.size());
  Picture copy = original;
  setDepth(copy, DepthCategory::Bit4);
  EXPECT_EQ(DepthCategory::Bit24, depthCategory(original));
  EXPECT_EQ(DepthCategory::Bit4, depthCategory(copy));
  EXPECT_EQ(b.pixels, storedBytes(original));
  Picture again = original;
  setDepth(again, DepthCategory::Bit1);
  EXPECT_EQ(DepthCategory::Bit1, depthCategory(again));
  EXPECT_EQ(DepthCategory::Bit4, depthCategory(copy));
  EXPECT_EQ(PixelFormat::Indexed4, copy.format().pixels);
  EXPECT_EQ(DepthCategory::Bit24, depthCategory(original));
}

TEST(PictureEmpty, HasNoRows) {
  const Picture p;
  EXPECT_TRUE(p.isEmpty());
  EXPECT_TRUE(p.isDeviceDependent());
  EXPECT_EQ(0, p.width());
  EXPECT_EQ(0, p.height());
  EXPECT_EQ(DepthCategory::DeviceDependent, depthCategory(p));
  EXPECT_EQ(0u, p.rows()->format().rowBytes());
  EXPECT_EQ(0u, p.rows()->heldBytes());
}

}  // namespace
}  // namespace kastelmo::test
