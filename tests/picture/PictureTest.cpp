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

// Checks the rules a picture rests on: how long a padded row is, which storage and pixel format
// the header fields select or why they are refused, that copies are independent, and what a
// picture without data answers. The first two tests run hand-worked inputs and results through a
// loop, so a new case is a new table row. The copy test follows the longer path of building a
// bitmap, reading it, setting a depth and reading the rows back. The tests share no state and can
// run in any order.
TEST(RowBytes, PaddedToFourBytes) {
  struct Row {
    std::uint64_t width;
    std::uint32_t bits;
    std::uint64_t bytes;
  };
  // Bits are rounded up to whole groups of four bytes: 33 one-bit pixels need 5 bytes and get 8,
  // five 24-bit pixels need 15 and get 16. The last case, the widest a signed 32-bit width allows,
  // has a result that no longer fits 32 bits.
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
  // About 2^61 pixels of 32 bits make 2^66 bits, more than 64 bits can count. Width 0 gives 0 as
  // well, so a caller that must tell the two apart has to look at the width.
  EXPECT_EQ(0u, rowBytes(UINT64_MAX / 8, 32)) << "overflow gives 0";
}

// The one place the header fields decide the format; every combination the
// program refuses gives none.
TEST(PixelFormatTable, FromBitCountCompressionAndMasks) {
  using F = PixelFormat;
  using S = PixelStorage;
  const ColorMasks m565{0xF800, 0x07E0, 0x001F}, m555{0x7C00, 0x03E0, 0x001F}, m888{0xFF0000, 0xFF00, 0xFF};
  // The bits per pixel and colour bytes describe the rows handed out, not the stored data: the
  // run-length cases go in with 8 or 4 bits and come out with 32, in the same byte order as plain
  // 32-bit pixels.
  struct Row {
    std::uint16_t bits;
    std::uint32_t compression;
    ColorMasks masks;
    PixelFormat format;
    PixelStorage storage;
    int bitsPerPixel;
    ColourBytes colourBytes;
  };
  const Row rows[] = {
      {1, kCompressionNone, {}, F::Indexed1, S::Rows, 1, ColourBytes::Other},
      {4, kCompressionNone, {}, F::Indexed4, S::Rows, 4, ColourBytes::Other},
      {8, kCompressionNone, {}, F::Indexed8, S::Rows, 8, ColourBytes::Other},
      {16, kCompressionNone, {}, F::Rgb555, S::Rows, 16, ColourBytes::Other},
      // Masks count only with bit fields.
      {16, kCompressionNone, m565, F::Rgb555, S::Rows, 16, ColourBytes::Other},
      {24, kCompressionNone, {}, F::Bgr24, S::Rows, 24, ColourBytes::Bgr},
      {32, kCompressionNone, {}, F::Bgrx32, S::Rows, 32, ColourBytes::Bgrx},
      {16, kCompressionBitFields, m565, F::BitFields565, S::Rows, 16, ColourBytes::Other},
      // Only the green mask makes the 16-bit format.
      {16, kCompressionBitFields, {0x001F, 0x07E0, 0xF800}, F::BitFields565, S::Rows, 16, ColourBytes::Other},
      {16, kCompressionBitFields, m555, F::BitFields16, S::Rows, 16, ColourBytes::Other},
      {16, kCompressionBitFields, {}, F::BitFields16, S::Rows, 16, ColourBytes::Other},
      {32, kCompressionBitFields, m888, F::BitFields32Bgrx, S::Rows, 32, ColourBytes::Bgrx},
      {32, kCompressionBitFields, {0xFF, 0xFF00, 0xFF0000}, F::BitFields32, S::Rows, 32, ColourBytes::Other},
      {32, kCompressionBitFields, {0x3FF00000, 0xFFC00, 0x3FF}, F::BitFields32, S::Rows, 32, ColourBytes::Other},
      {8, kCompressionRle8, {}, F::Decoded32, S::RunLength8, 32, ColourBytes::Bgrx},
      {4, kCompressionRle4, {}, F::Decoded32, S::RunLength4, 32, ColourBytes::Bgrx},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.bits << " bits, compression " << r.compression);
    // The result is an optional, so a refusal fails this comparison too. The parentheses keep the
    // macro from splitting the braces at their comma.
    ASSERT_EQ(pixelFormatFor(r.bits, r.compression, r.masks), (StoredFormat{r.storage, r.format}));
    // An accepted combination must have an empty refusal text; the two functions have to change
    // together.
    EXPECT_EQ(pixelFormatRefusal(r.bits, r.compression), "");
    EXPECT_EQ(traitsOf(r.format).bitsPerPixel, r.bitsPerPixel);
    EXPECT_EQ(traitsOf(r.format).colourBytes, r.colourBytes);
  }
  // Each refusal says why, by the rule of its compression.
  struct Refused {
    std::uint16_t bits;
    std::uint32_t compression;
    std::string why;
  };
  // The compression picks the rule and the bit count is judged within it, so {24, 4} is refused
  // for its JPEG data although 24 bits are fine elsewhere. The last case has the top bit set and
  // must print as an unsigned number.
  const Refused refused[] = {
      {0, 0, "bit count 0 is not 1, 4, 8, 16, 24 or 32"},
      {2, 0, "bit count 2 is not 1, 4, 8, 16, 24 or 32"},
      {15, 0, "bit count 15 is not 1, 4, 8, 16, 24 or 32"},
      {48, 0, "bit count 48 is not 1, 4, 8, 16, 24 or 32"},
      {1, 3, "bit fields need bit count 16 or 32, not 1"},
      {8, 3, "bit fields need bit count 16 or 32, not 8"},
      {24, 3, "bit fields need bit count 16 or 32, not 24"},
      {4, 1, "8-bit run-length data need bit count 8, not 4"},
      {24, 1, "8-bit run-length data need bit count 8, not 24"},
      {8, 2, "4-bit run-length data need bit count 4, not 8"},
      {16, 2, "4-bit run-length data need bit count 4, not 16"},
      {24, 4, "compression 4 holds a JPEG image, which is not supported"},
      {24, 5, "compression 5 holds a PNG image, which is not supported"},
      {32, 6, "compression 6 is unknown, only 0 to 5 are defined"},
      {8, 0x80000001, "compression 2147483649 is unknown, only 0 to 5 are defined"},
  };
  for (const Refused& r : refused) {
    // Usable masks are passed each time, so only the bit count and compression can be the cause of
    // the refusal.
    EXPECT_EQ(pixelFormatFor(r.bits, r.compression, m888), std::nullopt) << r.bits << "/" << r.compression;
    EXPECT_EQ(pixelFormatRefusal(r.bits, r.compression), r.why);
  }
}

TEST(PictureCopies, SettingTheDepthOfOneLeavesTheOther) {
  // The factors keep each channel within a byte (at most 160 and 180) and give all 15 pixels
  // different colours, so a swapped row or column would show.
  const BmpBuilder b = bmp24(5, 3, [](int x, int y) { return Rgb{std::uint8_t(40 * x), std::uint8_t(90 * y), 200}; });
  const auto bytes = b.bytes();
  const Picture original = readBitmapMemory(bytes.data(), bytes.size());
  Picture copy = original;
  setDepth(copy, DepthCategory::Bit4);
  EXPECT_EQ(DepthCategory::Bit24, depthCategory(original));
  EXPECT_EQ(DepthCategory::Bit4, depthCategory(copy));
  // Compares the pixels themselves, not just the format, after the copy was reduced. storedBytes()
  // puts the rows back into file order, which is how the builder holds them.
  EXPECT_EQ(b.pixels, storedBytes(original));
  // Taken after the first copy was changed, so it also shows that the original still hands out its
  // own depth; the two copies then go to different depths without affecting each other.
  Picture again = original;
  setDepth(again, DepthCategory::Bit1);
  EXPECT_EQ(DepthCategory::Bit1, depthCategory(again));
  EXPECT_EQ(DepthCategory::Bit4, depthCategory(copy));
  EXPECT_EQ(PixelFormat::Indexed4, copy.format().pixels);
  EXPECT_EQ(DepthCategory::Bit24, depthCategory(original));
}

// A default-constructed picture must answer these questions without having been read from
// anything, and it falls in the same category as a zero-byte file.
TEST(PictureEmpty, HasNoRows) {
  const Picture p;
  EXPECT_TRUE(p.isEmpty());
  EXPECT_TRUE(p.isDeviceDependent());
  EXPECT_EQ(0, p.width());
  EXPECT_EQ(0, p.height());
  EXPECT_EQ(DepthCategory::DeviceDependent, depthCategory(p));
  // There is a row source even here, with rows of 0 bytes, so code such as allRows() can ask for
  // the format before looping over no rows.
  EXPECT_EQ(0u, p.rows()->format().rowBytes());
}

}  // namespace
}  // namespace kastelmo::test
