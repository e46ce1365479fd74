// Setting the depth: every source kind to every target, the cases that keep
// the picture, the two colours of a 1-bit target, the errors, and the memory
// a reduction takes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ReadHelpers.h"
#include "base/Errors.h"
#include "picture/BmpReader.h"
#include "picture/DepthCategory.h"
#include "picture/Palette.h"
#include "picture/PixelRows.h"
#include "picture/SetDepth.h"
#include "support/BmpBuilder.h"
#include "support/LimitedMemory.h"
#include "NearestEntry.h"
#include "ReadHelpers.h"

namespace kastelmo {
namespace {

using test::allPixels;
using test::allRows;
using test::BmpBuilder;
using test::Bytes;
using test::nearestEntryBruteForce;

// Takes the channels red first, while the braces fill RgbQuad as blue, green, red, reserved. Each
// argument is cut to its low 8 bits, so callers pass 0 to 255. The reserved byte is 0 unless the
// fourth argument is given.
RgbQuad rgb(int r, int g, int b, int reserved = 0) {
  return RgbQuad{static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(r),
                 static_cast<std::uint8_t>(reserved)};
}

const std::vector<RgbQuad> kBlackWhite = {rgb(0, 0, 0), rgb(255, 255, 255)};

// The standard 16 colours, written out here rather than taken from the code
// under test.
const std::vector<RgbQuad> kStandard16 = {
    rgb(0, 0, 0),     rgb(128, 0, 0),     rgb(0, 128, 0),     rgb(128, 128, 0),   rgb(0, 0, 128), rgb(128, 0, 128),
    rgb(0, 128, 128), rgb(128, 128, 128), rgb(192, 192, 192), rgb(255, 0, 0),     rgb(0, 255, 0), rgb(255, 255, 0),
    rgb(0, 0, 255),   rgb(255, 0, 255),   rgb(0, 255, 255),   rgb(255, 255, 255),
};

// An odd width: 1- and 4-bit rows end inside a byte, 16- and 24-bit rows are
// padded.
constexpr std::int32_t kWidth = 11;
// With 11 by 3 there are 33 pixels: the 15 fixed colours of colourFor and 18 pseudo-random ones.
// Three rows also let a mix-up of top and bottom row show.
constexpr std::int32_t kHeight = 3;

// Scrambles the bits with shifts and wrapping unsigned multiplications. The same input gives the
// same output, so a failing pixel fails again on the next run. 0 stays 0; callers that add an
// offset such as 99 or 5 get a different sequence for the same pixel numbers.
std::uint32_t mix(std::uint32_t i) {
  i ^= i >> 16;
  i *= 0x7feb352d;
  i ^= i >> 15;
  i *= 0x846ca68b;
  return i ^ (i >> 16);
}

// Colours where rounding, cutting and ties show, then pseudo-random ones.
test::Rgb colourFor(std::int32_t x, std::int32_t y) {
  // The entries probe particular limits. 127 and 128 fall on either side of a cut (15 and 16 after
  // dropping three bits); gray 160 lies midway between the grays 128 and 192; in (8, 4, 252) the
  // green 4 survives as 1 with six bits but becomes 0 with five.
  static const test::Rgb kColours[] = {
      {0, 0, 0},    {255, 255, 255}, {127, 127, 127}, {128, 128, 128}, {160, 160, 160},
      {13, 13, 13}, {0, 115, 0},     {250, 5, 5},     {200, 100, 50},  {51, 102, 153},
      {64, 0, 0},   {7, 3, 4},       {254, 253, 252}, {100, 149, 237}, {8, 4, 252},
  };
  // Pixels are numbered row by row from the top, so the fixed colours fill row 0 and the first
  // four pixels of row 1. Pixel (3, 1) is number 14, the last fixed one; (4, 1) is the first to
  // come from mix.
  const auto i = static_cast<std::uint32_t>(y * kWidth + x);
  if (i < std::size(kColours)) return kColours[i];
  const std::uint32_t v = mix(i);
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16)};
}

// The bytes of a bitmap file whose pixel (x, y) gets the bytes |pixel|
// writes into its stored row.
Bytes dibBytes(std::uint16_t bitCount, std::uint32_t compression, ColorMasks masks, std::vector<RgbQuad> table,
               const std::function<void(std::uint8_t* row, std::int32_t x, std::int32_t y)>& pixel,
               bool bottomUp = true) {
  BmpBuilder b;
  b.width = kWidth;
  // A negative height marks a bitmap stored top row first. It changes only the order of rows in
  // the file; |pixel| still gets y counted from the top of the picture.
  b.height = bottomUp ? kHeight : -kHeight;
  b.bitCount = bitCount;
  b.compression = compression;
  b.xPelsPerMeter = 2835;
  b.yPelsPerMeter = 2835;
  b.clrUsed = static_cast<std::uint32_t>(table.size());
  if (compression == kCompressionBitFields) b.masks = std::vector<std::uint32_t>{masks.red, masks.green, masks.blue};
  for (const RgbQuad& e : table) b.palette.push_back({e.red, e.green, e.blue});
  // The zeros matter: putIndex combines its bits with what is already in the byte, and the padding
  // at the end of a row is never written by |pixel|.
  b.pixels.assign(b.stride() * kHeight, 0);
  for (std::int32_t y = 0; y < kHeight; ++y) {
    // Finds where picture row y is stored. Bottom-up with three rows, y = 0 goes to stored row 2;
    // top row first, it goes to stored row 0.
    std::uint8_t* row = b.pixels.data() + b.stride() * static_cast<std::size_t>(bottomUp ? kHeight - 1 - y : y);
    for (std::int32_t x = 0; x < kWidth; ++x) pixel(row, x, y);
  }
  // The patch below counts 14 bytes of file header, 40 of info header and the 3 colour bytes
  // before the fourth. That holds while no channel masks precede the table, so a call with bit
  // fields must pass an empty table, as the callers here do.
  Bytes bytes = b.bytes();
  // The colour table's fourth bytes, which the builder leaves 0.
  for (std::size_t i = 0; i < table.size(); ++i) bytes[14 + 40 + 3 + 4 * i] = table[i].reserved;
  return bytes;
}

Picture read(const Bytes& bytes) { return readBitmapMemory(bytes.data(), bytes.size()); }

Picture dib(std::uint16_t bitCount, std::uint32_t compression, ColorMasks masks, std::vector<RgbQuad> table,
            const std::function<void(std::uint8_t* row, std::int32_t x, std::int32_t y)>& pixel, bool bottomUp = true) {
  return read(dibBytes(bitCount, compression, masks, std::move(table), pixel, bottomUp));
}

// The leftmost pixel takes the highest bits of a byte. With 4 bits, x = 2 lands in byte 1 with
// shift 4 and x = 3 in the same byte with shift 0. The row must start as zeros and |index| must be
// below 2^bits, or it spills into a neighbouring pixel.
void putIndex(std::uint8_t* row, std::int32_t x, int bits, std::uint32_t index) {
  const int perByte = 8 / bits;
  const int shift = (perByte - 1 - x % perByte) * bits;
  row[x / perByte] = static_cast<std::uint8_t>(row[x / perByte] | (index << shift));
}
// Stores the low byte first, so 0x7C10 becomes the bytes 0x10, 0x7C.
void put16At(std::uint8_t* row, std::int32_t x, std::uint32_t v) {
  row[2 * x] = static_cast<std::uint8_t>(v);
  row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Stores the lowest byte first, so a channel shifted by 16 ends up in the third byte of the pixel.
void put32At(std::uint8_t* row, std::int32_t x, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) row[4 * x + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// |indexRange| may exceed the table size, to produce indices with no entry, but must stay within
// 2^bits because putIndex does not cut the index.
Picture indexed(int bits, std::vector<RgbQuad> table, std::uint32_t indexRange) {
  return dib(static_cast<std::uint16_t>(bits), kCompressionNone, {}, std::move(table),
             [=](std::uint8_t* row, std::int32_t x, std::int32_t y) {
               putIndex(row, x, bits, mix(static_cast<std::uint32_t>(y * kWidth + x) + 99) % indexRange);
             });
}

// Needs a size of at least 2, since the first two entries are overwritten.
std::vector<RgbQuad> variedTable(int size) {
  std::vector<RgbQuad> t;
  for (int i = 0; i < size; ++i) {
    const std::uint32_t v = mix(static_cast<std::uint32_t>(i) + 7);
    t.push_back(rgb(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, (v >> 24) & 0xFF));
  }
  // The first two entries are what a 1-bit target takes over, so they are fixed, clearly different
  // colours. Their nonzero reserved bytes let the tests see that those bytes are not carried
  // along.
  t[0] = rgb(3, 200, 17, 0x55);
  t[1] = rgb(240, 30, 90, 0xAA);
  return t;
}

// A table given here is only carried in the file: the pixels hold their colours directly and do
// not refer to it. |bottomUp| changes the storage, not the picture.
Picture true24(bool bottomUp, std::vector<RgbQuad> table = {}) {
  return dib(
      24, kCompressionNone, {}, std::move(table),
      [](std::uint8_t* row, std::int32_t x, std::int32_t y) {
        const test::Rgb c = colourFor(x, y);
        // 24-bit pixels are stored blue, green, red.
        row[3 * x] = c.b;
        row[3 * x + 1] = c.g;
        row[3 * x + 2] = c.r;
      },
      bottomUp);
}

// The shifts must be 0, 8 and 16 in some order and agree with |masks|. All four byte positions add
// up to 48, so 48 minus the three shifts is the one left over, here 24. It gets 0xAB, which must
// not turn up in a converted pixel.
Picture bits32(std::uint32_t compression, ColorMasks masks, int rShift, int gShift, int bShift) {
  return dib(32, compression, masks, {}, [=](std::uint8_t* row, std::int32_t x, std::int32_t y) {
    const test::Rgb c = colourFor(x, y);
    put32At(row, x,
            (std::uint32_t{c.r} << rShift) | (std::uint32_t{c.g} << gShift) | (std::uint32_t{c.b} << bShift) |
                (0xABu << (48 - rShift - gShift - bShift)));
  });
}

// A run-length picture (decoded, device-dependent) of the same colours:
// each pixel its own table entry, each row one absolute run.
Picture deviceDependentPicture() {
  BmpBuilder b;
  b.width = kWidth;
  b.height = kHeight;
  b.bitCount = 8;
  b.compression = kCompressionRle8;
  // The table has 33 entries, and entry y * 11 + x is the colour of pixel (x, y). The indices
  // written below use the same formula, so the two must change together.
  for (std::int32_t i = 0; i < kWidth * kHeight; ++i) b.palette.push_back(colourFor(i % kWidth, i / kWidth));
  b.clrUsed = static_cast<std::uint32_t>(b.palette.size());
  // Run-length bitmaps are stored bottom-up, so the last picture row is written first.
  for (std::int32_t y = kHeight - 1; y >= 0; --y) {
    // A 0 followed by a count of 3 or more starts an absolute run: that many literal indices
    // follow.
    b.pixels.insert(b.pixels.end(), {0, static_cast<std::uint8_t>(kWidth)});
    for (std::int32_t x = 0; x < kWidth; ++x) b.pixels.push_back(static_cast<std::uint8_t>(y * kWidth + x));
    // An absolute run must fill a whole number of 16-bit words, so 11 indices need one more byte.
    // Without it the decoder would be one byte off for the rest of the data.
    if (kWidth % 2 != 0) b.pixels.push_back(0);
    // The pair 0, 0 ends the row.
    b.pixels.insert(b.pixels.end(), {0, 0});
  }
  // The length of run-length data does not follow from width and height, so the header has to
  // state it.
  b.sizeImage = static_cast<std::uint32_t>(b.pixels.size());
  return read(b.bytes());
}

// One kind of source picture. |make| builds a new picture at each call, and |category| is what
// depthCategory must report for it before any conversion.
struct SourceKind {
  std::string name;
  std::function<Picture()> make;
  DepthCategory category;
  std::vector<RgbQuad> oneBitColours;  // the table a 1-bit target gets
};

std::vector<SourceKind> sourceKinds() {
  // The tables are locals, and the lambdas below run after this function has returned; they
  // capture by value so that each holds its own copy.
  const auto t8 = variedTable(256);
  const auto t20 = variedTable(20);
  const auto t16 = variedTable(16);
  const std::vector<RgbQuad> t2 = {rgb(10, 20, 30, 7), rgb(200, 210, 220, 9)};
  const std::vector<RgbQuad> carried = {rgb(1, 2, 3, 0xFF), rgb(250, 251, 252, 0xFF), rgb(9, 9, 9)};
  // Rebuilds the two entries through rgb, which sets their reserved bytes to 0 as the converted
  // table is expected to have them.
  auto firstTwo = [](const std::vector<RgbQuad>& t) {
    return std::vector<RgbQuad>{rgb(t[0].red, t[0].green, t[0].blue), rgb(t[1].red, t[1].green, t[1].blue)};
  };
  return {
      {"1-bit", [=] { return indexed(1, t2, 2); }, DepthCategory::Bit1, firstTwo(t2)},
      {"4-bit", [=] { return indexed(4, t16, 16); }, DepthCategory::Bit4, firstTwo(t16)},
      {"8-bit", [=] { return indexed(8, t8, 256); }, DepthCategory::Bit8, firstTwo(t8)},
      // Indices beyond a short table read as black.
      {"8-bit, 20 colours", [=] { return indexed(8, t20, 40); }, DepthCategory::Bit8, firstTwo(t20)},
      {"15-bit",
       [] {
         // The top bit is set in some pixels: it carries no colour.
         return dib(16, kCompressionNone, {}, {}, [](std::uint8_t* row, std::int32_t x, std::int32_t y) {
           put16At(row, x, mix(static_cast<std::uint32_t>(y * kWidth + x)) & 0xFFFF);
         });
       },
       DepthCategory::Bit15, kBlackWhite},
      {"16-bit 5-6-5",
       [] {
         // These masks equal those of the 16-bit target, so this kind counts as Bit16 and must
         // come through that target unchanged.
         return dib(16, kCompressionBitFields, {0xF800, 0x07E0, 0x001F}, {},
                    [](std::uint8_t* row, std::int32_t x, std::int32_t y) {
                      put16At(row, x, mix(static_cast<std::uint32_t>(y * kWidth + x) + 5) & 0xFFFF);
                    });
       },
       DepthCategory::Bit16, kBlackWhite},
      {"16-bit 5-5-5 bit fields",
       [] {
         // The bits lie as in the 15-bit kind, but the masks are stated as bit fields. That makes
         // the category Custom, so even the 15-bit target has to convert it.
         return dib(16, kCompressionBitFields, {0x7C00, 0x03E0, 0x001F}, {},
                    [](std::uint8_t* row, std::int32_t x, std::int32_t y) {
                      put16At(row, x, mix(static_cast<std::uint32_t>(y * kWidth + x) + 9) & 0x7FFF);
                    });
       },
       DepthCategory::Custom, kBlackWhite},
      {"24-bit", [] { return true24(true); }, DepthCategory::Bit24, kBlackWhite},
      {"24-bit top row first", [] { return true24(false); }, DepthCategory::Bit24, kBlackWhite},
      {"24-bit with a colour table", [=] { return true24(true, carried); }, DepthCategory::Bit24, firstTwo(carried)},
      {"32-bit", [] { return bits32(kCompressionNone, {}, 16, 8, 0); }, DepthCategory::Bit32, kBlackWhite},
      {"32-bit bit fields",
       [] {
         // The layout matches plain 32-bit, yet the category is Custom. The 32-bit target
         // therefore converts it, and the 0xAB in the fourth byte must become 0.
         return bits32(kCompressionBitFields, {0xFF0000, 0xFF00, 0xFF}, 16, 8, 0);
       },
       DepthCategory::Custom, kBlackWhite},
      {"32-bit bit fields, blue and red swapped",
       [] {
         return bits32(kCompressionBitFields, {0xFF, 0xFF00, 0xFF0000}, 0, 8, 16);
       },
       DepthCategory::Custom, kBlackWhite},
      {"device-dependent", deviceDependentPicture, DepthCategory::DeviceDependent, kBlackWhite},
  };
}

// What a picture's format must say after conversion to |target|. |bitCount| also tells storedValue
// how to take the row bytes apart.
struct TargetFormat {
  DepthCategory target;
  PixelFormat pixels;
  int bitCount;
  ColorMasks masks;
};

// DeviceDependent and Custom are left out because setDepth refuses them. Masks are expected for
// 5-6-5 alone; with the other targets they must be empty.
const TargetFormat kTargets[] = {
    {DepthCategory::Bit1, PixelFormat::Indexed1, 1, {}},
    {DepthCategory::Bit4, PixelFormat::Indexed4, 4, {}},
    {DepthCategory::Bit8, PixelFormat::Indexed8, 8, {}},
    {DepthCategory::Bit15, PixelFormat::Rgb555, 16, {}},
    {DepthCategory::Bit16, PixelFormat::BitFields565, 16, {0xF800, 0x07E0, 0x001F}},
    {DepthCategory::Bit24, PixelFormat::Bgr24, 24, {}},
    {DepthCategory::Bit32, PixelFormat::Bgrx32, 32, {}},
};

// The value pixel |x| of a converted row holds, read from its bytes.
std::uint32_t storedValue(const Bytes& row, int bitCount, std::int32_t x) {
  switch (bitCount) {
    case 1:
      // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
      return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4:
      return (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
    case 8:
      return row[x];
    case 16:
      return row[2 * x] | (row[2 * x + 1] << 8);
    case 24:
      return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
    default:
      // The fourth byte is widened to unsigned first, because shifting a promoted int by 24 could
      // reach the sign bit. It is part of the value, so a fourth byte other than 0 fails the
      // comparison.
      return row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16) | (std::uint32_t{row[4 * x + 3]} << 24);
  }
}

// The value the target stores for a source colour, by the settled rules.
std::uint32_t expectedValue(DepthCategory target, const std::vector<RgbQuad>& table, std::uint8_t r, std::uint8_t g,
                            std::uint8_t b) {
  switch (target) {
    case DepthCategory::Bit1:
    case DepthCategory::Bit4:
    case DepthCategory::Bit8:
      // The stored value is an index, so |table| must be the one the converted picture is expected
      // to carry.
      return static_cast<std::uint32_t>(nearestEntryBruteForce(table, r, g, b));
    case DepthCategory::Bit15:
      // For (200, 100, 50) the channels become 25, 12 and 6, which gives 0x6586.
      return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    case DepthCategory::Bit16:
      // Green keeps six bits here: (200, 100, 50) becomes 25, 25 and 6, which gives 0xCB26.
      return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    default:  // 24- and 32-bit: blue, green, red (and a fourth byte of 0)
      return b | (g << 8) | (r << 16);
  }
}

// Compares stored row bytes rather than colours, so a conversion that kept the colours but changed
// their encoding would still fail.
void expectUnchanged(const Picture& before, const Picture& after) {
  EXPECT_EQ(after.isDeviceDependent(), before.isDeviceDependent());
  EXPECT_EQ(after.format().pixels, before.format().pixels);
  EXPECT_EQ(after.format().masks, before.format().masks);
  EXPECT_EQ(after.format().colorTable, before.format().colorTable);
  EXPECT_EQ(allRows(after), allRows(before));
}

TEST(SetDepth, EverySourceKindToEveryTarget) {
  for (const SourceKind& kind : sourceKinds()) {
    for (const TargetFormat& format : kTargets) {
      SCOPED_TRACE(kind.name + " to ordinal " + std::to_string(static_cast<int>(format.target)));
      const Picture source = kind.make();
      ASSERT_EQ(depthCategory(source), kind.category);
      // The conversion works on a copy. The source must keep its format and pixels, because the
      // expected values are computed from it further down.
      Picture picture = source;
      setDepth(picture, format.target);
      // Custom and device-dependent kinds match no entry of kTargets, so they always go on to the
      // conversion checks.
      if (kind.category == format.target) {
        expectUnchanged(source, picture);
        continue;
      }
      ASSERT_FALSE(picture.isDeviceDependent());
      EXPECT_EQ(depthCategory(picture), format.target);
      const RowFormat& f = picture.format();
      EXPECT_EQ(f.pixels, format.pixels);
      EXPECT_EQ(f.width, kWidth);
      // The height is positive for the top-row-first source too.
      EXPECT_EQ(f.height, kHeight);
      EXPECT_EQ(f.masks, format.masks);
      EXPECT_EQ(f.rowBytes(), rowBytes(kWidth, static_cast<std::uint32_t>(format.bitCount)));

      // Stays empty for the targets of 15 bits and more, so a colour table carried by a 24-bit
      // source must be gone after conversion to them.
      std::vector<RgbQuad> table;
      if (format.target == DepthCategory::Bit1) table = kind.oneBitColours;
      if (format.target == DepthCategory::Bit4) table = kStandard16;
      if (format.target == DepthCategory::Bit8) table.assign(halftonePalette().begin(), halftonePalette().end());
      EXPECT_EQ(f.colorTable, table);

      // The colours come from reading the untouched source, not from colourFor. The comparison
      // thus tests the conversion alone, whatever the source's own format did to the colours.
      const auto colours = allPixels(source);
      const auto rows = allRows(picture);
      int wrong = 0;
      for (std::int32_t y = 0; y < kHeight; ++y) {
        for (std::int32_t x = 0; x < kWidth; ++x) {
          const test::Rgb c = colours[y][x];
          const std::uint32_t expected = expectedValue(format.target, table, c.r, c.g, c.b);
          const std::uint32_t actual = storedValue(rows[y], format.bitCount, x);
          // Counts mismatches but describes only the first three, so that one wrong rule does not
          // print a message for all 33 pixels. The total is checked after the loops.
          if (actual != expected && ++wrong <= 3) {
            ADD_FAILURE() << "pixel (" << x << ", " << y << "): stored " << std::hex << actual << ", expected "
                          << expected;
          }
        }
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

// One source colour, (200, 100, 50), through every format that cuts or copies
// channels.
TEST(SetDepth, ChannelsAreCutByDroppingLowBits) {
  Picture source = dib(24, kCompressionNone, {}, {}, [](std::uint8_t* row, std::int32_t x, std::int32_t) {
    row[3 * x] = 50;
    row[3 * x + 1] = 100;
    row[3 * x + 2] = 200;
  });
  struct Case {
    DepthCategory target;
    std::vector<std::uint8_t> firstPixelBytes;
  };
  const Case cases[] = {
      {DepthCategory::Bit15, {0x86, 0x65}},  // 0 11001 01100 00110
      {DepthCategory::Bit16, {0x26, 0xCB}},  // 11001 011001 00110
      {DepthCategory::Bit32, {50, 100, 200, 0}},
  };
  for (const Case& c : cases) {
    // Each target needs its own copy, since a picture whose depth has been set refuses a different
    // one.
    Picture p = source;
    setDepth(p, c.target);
    const Bytes top = allRows(p).at(0);
    EXPECT_EQ(Bytes(top.begin(), top.begin() + static_cast<std::ptrdiff_t>(c.firstPixelBytes.size())),
              c.firstPixelBytes)
        << "ordinal " << static_cast<int>(c.target);
  }
}

TEST(SetDepth, FourBitsOnAnEightBitSourceGiveTheStandard16Colours) {
  // Pixel x shows table entry x; the table is the source's own, nowhere near
  // standard.
  const std::vector<RgbQuad> table = {rgb(250, 5, 5),   rgb(130, 120, 10),  rgb(100, 100, 100), rgb(160, 160, 160),
                                      rgb(0, 0, 0),     rgb(255, 255, 255), rgb(0, 200, 190),   rgb(64, 0, 0),
                                      rgb(20, 20, 200), rgb(97, 1, 140)};
  BmpBuilder b;
  b.width = static_cast<std::int32_t>(table.size());
  b.bitCount = 8;
  b.clrUsed = static_cast<std::uint32_t>(table.size());
  for (const RgbQuad& e : table) b.palette.push_back({e.red, e.green, e.blue});
  for (std::size_t x = 0; x < table.size(); ++x) b.pixels.push_back(static_cast<std::uint8_t>(x));
  // Pads the single row to the full stride: ten index bytes become twelve.
  b.pixels.resize(b.stride(), 0);
  Picture p = read(b.bytes());
  const Picture kept = p;

  setDepth(p, DepthCategory::Bit4);
  EXPECT_EQ(p.format().colorTable, kStandard16);
  EXPECT_EQ(p.format().pixels, PixelFormat::Indexed4);
  // red; (128,128,0); 128 gray; a tie between 128 and 192 gray goes to 7;
  // black; white; cyan; a tie between black and (128,0,0) goes to 0; blue;
  // purple.
  const Bytes expected = {0x93, 0x77, 0x0F, 0xE0, 0xC5, 0x00};
  const Bytes row = allRows(p).at(0);
  // Ten 4-bit indices fill five bytes, the left pixel in the high half: 0x93 is entry 9 (red),
  // then entry 3. The sixth byte is padding and must be 0.
  EXPECT_EQ(Bytes(row.begin(), row.begin() + 6), expected);

  // Starts from the unconverted copy, as |p| already has its depth set. The 8-bit target must keep
  // the source's own table here instead of bringing in the halftone palette.
  Picture same = kept;
  setDepth(same, DepthCategory::Bit8);
  expectUnchanged(kept, same);
}

TEST(SetDepth, OneBitOnARunLengthSourceGivesBlackAndWhite) {
  // An 8-bit run-length file: 4 pixels of entry 1 (light), 2 of entry 0 (dark),
  // end of bitmap.
  BmpBuilder b;
  b.width = 6;
  b.height = 1;
  b.bitCount = 8;
  b.compression = kCompressionRle8;
  b.clrUsed = 2;
  b.palette = {{10, 20, 30}, {200, 210, 220}};
  b.pixels = {4, 1, 2, 0, 0, 1};
  const auto bytes = b.bytes();
  Picture p = readBitmapMemory(bytes.data(), bytes.size());
  ASSERT_EQ(depthCategory(p), DepthCategory::DeviceDependent);

  setDepth(p, DepthCategory::Bit1);
  // The file's table has exactly two colours, but they are not taken over: once decoded, the
  // picture is device-dependent and gets black and white.
  EXPECT_EQ(p.format().colorTable, kBlackWhite);
  EXPECT_EQ(p.format().pixels, PixelFormat::Indexed1);
  EXPECT_EQ(allRows(p).at(0).at(0), 0xF0);  // 1111 00 and two padding bits
}

TEST(SetDepth, OneBitOnAGrayRampGivesItsFirstTwoGrays) {
  std::vector<RgbQuad> ramp;
  for (int i = 0; i < 256; ++i) ramp.push_back(rgb(i, i, i, 0x40));
  const std::uint8_t indices[] = {0, 1, 2, 128, 255, 0};
  // The indices repeat every six pixels, so the first eight are 0, 1, 2, 128, 255, 0, 0, 1. Grays
  // of 1 and above are nearer to (1, 1, 1) than to black, which gives the bits 01111001.
  Picture p = dib(8, kCompressionNone, {}, ramp,
                  [&](std::uint8_t* row, std::int32_t x, std::int32_t) { row[x] = indices[x % 6]; });

  setDepth(p, DepthCategory::Bit1);
  EXPECT_EQ(p.format().colorTable, (std::vector<RgbQuad>{rgb(0, 0, 0), rgb(1, 1, 1)}));  // reserved bytes 0
  EXPECT_EQ(allRows(p).at(0).at(0), 0x79);                                               // 0 1 1 1 1 0 0 1
}

TEST(SetDepth, OneBitTwoColoursFromShortAndMissingTables) {
  struct Case {
    const char* name;
    std::uint16_t bitCount;
    std::vector<RgbQuad> table;
    std::vector<RgbQuad> expected;
  };
  const Case cases[] = {
      // A table of one entry: the second colour is black, as every other index
      // shows.
      {"8-bit, one entry", 8, {rgb(90, 180, 45, 3)}, {rgb(90, 180, 45), rgb(0, 0, 0)}},
      {"24-bit, one entry carried", 24, {rgb(90, 180, 45)}, {rgb(90, 180, 45), rgb(0, 0, 0)}},
      {"24-bit, no table", 24, {}, kBlackWhite},
      {"15-bit, two entries carried", 16, {rgb(1, 1, 1), rgb(2, 2, 2)}, {rgb(1, 1, 1), rgb(2, 2, 2)}},
  };
  for (const Case& c : cases) {
    // Writes no pixels, so they are all zero; only the resulting colour table matters here.
    Picture p = dib(c.bitCount, kCompressionNone, {}, c.table, [](std::uint8_t*, std::int32_t, std::int32_t) {});
    setDepth(p, DepthCategory::Bit1);
    EXPECT_EQ(p.format().colorTable, c.expected) << c.name;
  }
}

TEST(SetDepth, IndicesBeyondAShortTableGiveBlack) {
  struct Case {
    const char* name;
    int bits;
    std::vector<RgbQuad> table;
  };
  const Case cases[] = {
      {"1-bit, one entry", 1, {rgb(200, 100, 50)}},
      {"4-bit, five entries", 4, {rgb(1, 2, 3), rgb(40, 50, 60), rgb(70, 80, 90), rgb(200, 100, 50), rgb(9, 9, 9)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives 2 or 16. Over 11 pixels, the 1-bit case hits the missing entry at each odd x, and the
    // 4-bit case goes past its five entries from x = 5 on.
    const std::uint32_t range = 1u << c.bits;
    // Pixel x holds index x mod 2^bits; an odd width leaves a part byte.
    Picture p = dib(static_cast<std::uint16_t>(c.bits), kCompressionNone, {}, c.table,
                    [&](std::uint8_t* row, std::int32_t x, std::int32_t) { putIndex(row, x, c.bits, x % range); });
    setDepth(p, DepthCategory::Bit24);
    const auto rows = allRows(p);
    for (std::int32_t y = 0; y < kHeight; ++y) {
      for (std::int32_t x = 0; x < kWidth; ++x) {
        const std::uint32_t index = static_cast<std::uint32_t>(x) % range;
        const RgbQuad e = index < c.table.size() ? c.table[index] : rgb(0, 0, 0);
        EXPECT_EQ(storedValue(rows[y], 24, x), e.blue | (e.green << 8) | (e.red << 16)) << "pixel " << x << ", " << y;
      }
    }
  }
}

TEST(SetDepth, SixteenBitFieldsOtherThan565AreConvertedForSixteenBits) {
  // 5-5-5 bit fields: red 31, green 0, blue 16 reads as (255, 0, 132).
  Picture p = dib(16, kCompressionBitFields, {0x7C00, 0x03E0, 0x001F}, {},
                  [](std::uint8_t* row, std::int32_t x, std::int32_t) { put16At(row, x, 0x7C10); });
  ASSERT_EQ(depthCategory(p), DepthCategory::Custom);
  setDepth(p, DepthCategory::Bit16);
  EXPECT_EQ(p.format().masks, (ColorMasks{0xF800, 0x07E0, 0x001F}));
  EXPECT_EQ(p.format().pixels, PixelFormat::BitFields565);
  const auto rows = allRows(p);
  // Red 255 is cut to 31 and blue 132 to 16, so the result is 31 << 11 plus 16, or 0xF810. Copying
  // the 5-5-5 value unchanged would leave 0x7C10.
  EXPECT_EQ(storedValue(rows[0], 16, 0), 0xF810u);
  EXPECT_EQ(storedValue(rows[kHeight - 1], 16, kWidth - 1), 0xF810u);
}

TEST(SetDepth, ThirtyTwoBitFieldsBecomePlainThirtyTwoBits) {
  // Red in the low byte, blue in the third, a fourth byte of 0xAB.
  Picture p = dib(32, kCompressionBitFields, {0xFF, 0xFF00, 0xFF0000}, {},
                  [](std::uint8_t* row, std::int32_t x, std::int32_t) { put32At(row, x, 0xAB302010); });
  ASSERT_EQ(depthCategory(p), DepthCategory::Custom);
  setDepth(p, DepthCategory::Bit32);
  EXPECT_EQ(depthCategory(p), DepthCategory::Bit32);
  EXPECT_EQ(p.format().pixels, PixelFormat::Bgrx32);
  EXPECT_EQ(p.format().masks, ColorMasks{});
  // Stored blue, green, red, 0: blue 0x30, green 0x20, red 0x10.
  const Bytes row = allRows(p).at(0);
  EXPECT_EQ(Bytes(row.begin(), row.begin() + 4), (Bytes{0x30, 0x20, 0x10, 0}));
}

TEST(SetDepth, TheEmptyPictureStaysEmpty) {
  for (const TargetFormat& format : kTargets) {
    // A default-constructed picture accepts each target without an exception but does not take its
    // format.
    Picture p;
    setDepth(p, format.target);
    EXPECT_TRUE(p.isDeviceDependent());
    EXPECT_TRUE(p.isEmpty());
    EXPECT_EQ(depthCategory(p), DepthCategory::DeviceDependent);
  }
  // A picture with no rows takes the target's format and still has no rows.
  BmpBuilder b;
  b.width = 5;
  b.height = 0;
  Picture rowless = read(b.bytes());
  setDepth(rowless, DepthCategory::Bit8);
  EXPECT_EQ(rowless.format().pixels, PixelFormat::Indexed8);
  EXPECT_EQ(rowless.height(), 0);
  EXPECT_TRUE(allRows(rowless).empty());
}

TEST(SetDepth, TargetsOutsideOneTo32BitsAreRefused) {
  // The picture's depth has not been set before, so the exceptions below come from the target
  // itself and not from the rule against a second depth.
  Picture p = true24(true);
  EXPECT_THROW(setDepth(p, DepthCategory::DeviceDependent), std::invalid_argument);
  EXPECT_THROW(setDepth(p, DepthCategory::Custom), std::invalid_argument);
  // A refused call must leave the picture as it was.
  EXPECT_EQ(depthCategory(p), DepthCategory::Bit24);
}

TEST(SetDepth, IsSetOnceAndAgainOnlyToTheSameDepth) {
  Picture p = true24(true);
  setDepth(p, DepthCategory::Bit8);
  const Bytes reduced = allRows(p).at(0);
  setDepth(p, DepthCategory::Bit8);  // already 8-bit: nothing changes
  EXPECT_EQ(allRows(p).at(0), reduced);
  // std::invalid_argument derives from std::logic_error, so this check would accept it as well;
  // the refusal of unsupported targets is tested with the narrower type.
  EXPECT_THROW(setDepth(p, DepthCategory::Bit1), std::logic_error);
  EXPECT_EQ(p.format().pixels, PixelFormat::Indexed8);
  EXPECT_EQ(allRows(p).at(0), reduced);
}

// A bitmap file of |width| by |height| 1-bit pixels whose rows are all
// zero, made as a sparse file.
std::string sparseOneBitFile(std::int32_t width, std::int32_t height) {
  BmpBuilder b;
  b.width = width;
  b.height = height;
  b.bitCount = 1;
  b.palette = {{0, 0, 0}, {255, 255, 255}};
  return test::sparseBitmapFile(b);
}

// Reducing reads a few rows at a time: 8192 × 8192 1-bit pixels (8 MiB in
// the file) become 32-bit rows (256 MiB as a whole picture) within 4 MiB,
// less than the file itself.
TEST(SetDepth, ReducingTakesAFewRowsOfMemoryNotThePicture) {
  // The file is made before the memory limit applies, so building it does not count against the 4
  // MiB.
  const std::string path = sparseOneBitFile(8192, 8192);
  test::expectInLimitedMemory(std::size_t{4} << 20, [&] {
    Picture p = readBitmapFile(path);
    setDepth(p, DepthCategory::Bit32);
    const auto rows = p.rows();
    for (std::int32_t y = 0; y < p.height(); ++y) {
      // Looks at the red byte of the last pixel in the row. The file holds only index 0, black, so
      // anything else means a wrong conversion. A 32-bit row takes 32 KiB, so keeping all 8192 of
      // them would break the limit.
      if (rows->row(y)[4 * 8191 + 2] != 0) return false;
    }
    return true;
  });
}

TEST(SetDepth, NoMemoryForTheRowBuffersIsOutOfResources) {
  // One row of 2^27 pixels: 16 MiB at 1 bit, 64 MiB at 4 bits, but 384 MiB as
  // the 24-bit row that is matched.
  const std::string path = sparseOneBitFile(1 << 27, 1);
  // The limit leaves room for the 1-bit and 4-bit rows together, 80 MiB, but not for the 384 MiB
  // row. The width and the limit have to be changed together to keep it so.
  test::expectInLimitedMemory(std::size_t{128} << 20, [&] {
    Picture p = readBitmapFile(path);
    // Stands outside the try block: setting the depth is expected to succeed, and the failure to
    // come only when the rows are asked for.
    setDepth(p, DepthCategory::Bit4);
    try {
      p.rows();
    } catch (const EOutOfResources&) {
      return true;
    }
    // Reached only if rows() found enough memory, which means the limit was not hit.
    return false;
  });
}

}  // namespace
}  // namespace kastelmo
