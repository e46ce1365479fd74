// Setting the depth: every source kind to every target, the cases that keep
// the picture, the two colours of a 1-bit target, and the errors.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/Errors.h"
#include "picture/BmpReader.h"
#include "picture/DepthCategory.h"
#include "picture/Palette.h"
#include "picture/PixelRows.h"
#include "picture/SetDepth.h"
#include "support/BmpBuilder.h"

namespace kastelmo {
namespace {

using test::BmpBuilder;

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
constexpr std::int32_t kHeight = 3;

std::uint32_t mix(std::uint32_t i) {
  i ^= i >> 16;
  i *= 0x7feb352d;
  i ^= i >> 15;
  i *= 0x846ca68b;
  return i ^ (i >> 16);
}

// Colours where rounding, cutting and ties show, then pseudo-random ones.
test::Rgb colourFor(std::int32_t x, std::int32_t y) {
  static const test::Rgb kColours[] = {
      {0, 0, 0},    {255, 255, 255}, {127, 127, 127}, {128, 128, 128}, {160, 160, 160},
      {13, 13, 13}, {0, 115, 0},     {250, 5, 5},     {200, 100, 50},  {51, 102, 153},
      {64, 0, 0},   {7, 3, 4},       {254, 253, 252}, {100, 149, 237}, {8, 4, 252},
  };
  const auto i = static_cast<std::uint32_t>(y * kWidth + x);
  if (i < std::size(kColours)) return kColours[i];
  const std::uint32_t v = mix(i);
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16)};
}

// A device-independent picture whose pixel (x, y) gets the bytes |pixel|
// writes.
Picture dib(std::uint16_t bitCount, std::uint32_t compression, ColorMasks masks, std::vector<RgbQuad> table,
            const std::function<void(std::uint8_t* row, std::int32_t x, std::int32_t y)>& pixel, bool bottomUp = true) {
  BitmapInfoHeader h;
  h.width = kWidth;
  h.height = bottomUp ? kHeight : -kHeight;
  h.bitCount = bitCount;
  h.compression = compression;
  h.xPelsPerMeter = 2835;
  h.yPelsPerMeter = 2835;
  h.clrUsed = static_cast<std::uint32_t>(table.size());
  Picture p = Picture::deviceIndependent(h, masks, std::move(table));
  for (std::int32_t y = 0; y < kHeight; ++y)
    for (std::int32_t x = 0; x < kWidth; ++x) pixel(p.mutableScanLine(y), x, y);
  return p;
}

void putIndex(std::uint8_t* row, std::int32_t x, int bits, std::uint32_t index) {
  const int perByte = 8 / bits;
  const int shift = (perByte - 1 - x % perByte) * bits;
  row[x / perByte] = static_cast<std::uint8_t>(row[x / perByte] | (index << shift));
}
void put16At(std::uint8_t* row, std::int32_t x, std::uint32_t v) {
  row[2 * x] = static_cast<std::uint8_t>(v);
  row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32At(std::uint8_t* row, std::int32_t x, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) row[4 * x + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

Picture indexed(int bits, std::vector<RgbQuad> table, std::uint32_t indexRange) {
  return dib(static_cast<std::uint16_t>(bits), kCompressionNone, {}, std::move(table),
             [=](std::uint8_t* row, std::int32_t x, std::int32_t y) {
               putIndex(row, x, bits, mix(static_cast<std::uint32_t>(y * kWidth + x) + 99) % indexRange);
             });
}

std::vector<RgbQuad> variedTable(int size) {
  std::vector<RgbQuad> t;
  for (int i = 0; i < size; ++i) {
    const std::uint32_t v = mix(static_cast<std::uint32_t>(i) + 7);
    t.push_back(rgb(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, (v >> 24) & 0xFF));
  }
  t[0] = rgb(3, 200, 17, 0x55);
  t[1] = rgb(240, 30, 90, 0xAA);
  return t;
}

Picture true24(bool bottomUp, std::vector<RgbQuad> table = {}) {
  return dib(
      24, kCompressionNone, {}, std::move(table),
      [](std::uint8_t* row, std::int32_t x, std::int32_t y) {
        const test::Rgb c = colourFor(x, y);
        row[3 * x] = c.b;
        row[3 * x + 1] = c.g;
        row[3 * x + 2] = c.r;
      },
      bottomUp);
}

Picture bits32(std::uint32_t compression, ColorMasks masks, int rShift, int gShift, int bShift) {
  return dib(32, compression, masks, {}, [=](std::uint8_t* row, std::int32_t x, std::int32_t y) {
    const test::Rgb c = colourFor(x, y);
    put32At(row, x,
            (std::uint32_t{c.r} << rShift) | (std::uint32_t{c.g} << gShift) | (std::uint32_t{c.b} << bShift) |
                (0xABu << (48 - rShift - gShift - bShift)));
  });
}

Picture deviceDependentPicture() {
  Picture p = Picture::deviceDependent(kWidth, kHeight);
  for (std::int32_t y = 0; y < kHeight; ++y) {
    for (std::int32_t x = 0; x < kWidth; ++x) {
      const test::Rgb c = colourFor(x, y);
      std::uint8_t* px = p.mutableScanLine(y) + 4 * x;
      px[0] = c.b;
      px[1] = c.g;
      px[2] = c.r;
      px[3] = 0x77;
    }
  }
  return p;
}

struct SourceKind {
  std::string name;
  std::function<Picture()> make;
  DepthCategory category;
  std::vector<RgbQuad> oneBitColours;  // the table a 1-bit target gets
};

std::vector<SourceKind> sourceKinds() {
  const auto t8 = variedTable(256);
  const auto t20 = variedTable(20);
  const auto t16 = variedTable(16);
  const std::vector<RgbQuad> t2 = {rgb(10, 20, 30, 7), rgb(200, 210, 220, 9)};
  const std::vector<RgbQuad> carried = {rgb(1, 2, 3, 0xFF), rgb(250, 251, 252, 0xFF), rgb(9, 9, 9)};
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
         return dib(16, kCompressionBitFields, {0xF800, 0x07E0, 0x001F}, {},
                    [](std::uint8_t* row, std::int32_t x, std::int32_t y) {
                      put16At(row, x, mix(static_cast<std::uint32_t>(y * kWidth + x) + 5) & 0xFFFF);
                    });
       },
       DepthCategory::Bit16, kBlackWhite},
      {"16-bit 5-5-5 bit fields",
       [] {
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

struct TargetFormat {
  DepthCategory target;
  std::uint16_t bitCount;
  std::uint32_t compression;
  ColorMasks masks;
};

const TargetFormat kTargets[] = {
    {DepthCategory::Bit1, 1, kCompressionNone, {}},
    {DepthCategory::Bit4, 4, kCompressionNone, {}},
    {DepthCategory::Bit8, 8, kCompressionNone, {}},
    {DepthCategory::Bit15, 16, kCompressionNone, {}},
    {DepthCategory::Bit16, 16, kCompressionBitFields, {0xF800, 0x07E0, 0x001F}},
    {DepthCategory::Bit24, 24, kCompressionNone, {}},
    {DepthCategory::Bit32, 32, kCompressionNone, {}},
};

// The stored row of image row |y| (from the top) of a bottom-up picture,
// found from the raw bytes rather than through scanLine.
const std::uint8_t* storedRow(const Picture& p, std::int32_t y) {
  return p.bits() + static_cast<std::size_t>(p.height() - 1 - y) * p.stride();
}

std::uint32_t storedValue(const Picture& p, std::int32_t x, std::int32_t y) {
  const std::uint8_t* row = storedRow(p, y);
  switch (p.bitCount()) {
    case 1:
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
      return static_cast<std::uint32_t>(nearestEntryBruteForce(table, r, g, b));
    case DepthCategory::Bit15:
      return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    case DepthCategory::Bit16:
      return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    default:  // 24- and 32-bit: blue, green, red (and a fourth byte of 0)
      return b | (g << 8) | (r << 16);
  }
}

void expectUnchanged(const Picture& before, const Picture& after) {
  EXPECT_TRUE(after.sharesPixelsWith(before));
  EXPECT_EQ(after.isDeviceDependent(), before.isDeviceDependent());
  EXPECT_EQ(after.bottomUp(), before.bottomUp());
  const BitmapInfoHeader &a = after.header(), &b = before.header();
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "header changed";
  EXPECT_EQ(after.masks(), before.masks());
  EXPECT_EQ(after.colorTable(), before.colorTable());
}

TEST(SetDepth, EverySourceKindToEveryTarget) {
  for (const SourceKind& kind : sourceKinds()) {
    for (const TargetFormat& format : kTargets) {
      SCOPED_TRACE(kind.name + " to ordinal " + std::to_string(static_cast<int>(format.target)));
      const Picture source = kind.make();
      ASSERT_EQ(depthCategory(source), kind.category);
      Picture picture = source;
      setDepth(picture, format.target);
      if (kind.category == format.target) {
        expectUnchanged(source, picture);
        continue;
      }
      ASSERT_FALSE(picture.isDeviceDependent());
      EXPECT_EQ(depthCategory(picture), format.target);
      const BitmapInfoHeader& h = picture.header();
      EXPECT_EQ(h.size, 40u);
      EXPECT_EQ(h.width, kWidth);
      EXPECT_EQ(h.height, kHeight);  // positive: bottom row first
      EXPECT_TRUE(picture.bottomUp());
      EXPECT_EQ(h.planes, 1);
      EXPECT_EQ(h.bitCount, format.bitCount);
      EXPECT_EQ(h.compression, format.compression);
      EXPECT_EQ(h.sizeImage, picture.pixelBytes());
      EXPECT_EQ(picture.pixelBytes(), Picture::rowBytes(kWidth, format.bitCount) * kHeight);
      EXPECT_EQ(h.xPelsPerMeter, 0);
      EXPECT_EQ(h.yPelsPerMeter, 0);
      EXPECT_EQ(h.clrUsed, 0u);
      EXPECT_EQ(h.clrImportant, 0u);
      EXPECT_EQ(picture.masks(), format.masks);
      EXPECT_TRUE(picture.extraHeader().empty());

      std::vector<RgbQuad> table;
      if (format.target == DepthCategory::Bit1) table = kind.oneBitColours;
      if (format.target == DepthCategory::Bit4) table = kStandard16;
      if (format.target == DepthCategory::Bit8) table.assign(halftonePalette().begin(), halftonePalette().end());
      EXPECT_EQ(picture.colorTable(), table);

      std::vector<std::uint8_t> row(kWidth * 3);
      int wrong = 0;
      for (std::int32_t y = 0; y < kHeight; ++y) {
        expandRowBgr(source, y, row.data());
        for (std::int32_t x = 0; x < kWidth; ++x) {
          const std::uint32_t expected =
              expectedValue(format.target, table, row[3 * x + 2], row[3 * x + 1], row[3 * x]);
          const std::uint32_t actual = storedValue(picture, x, y);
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
    Picture p = source;
    setDepth(p, c.target);
    EXPECT_EQ(std::vector<std::uint8_t>(p.bits(), p.bits() + c.firstPixelBytes.size()), c.firstPixelBytes)
        << "ordinal " << static_cast<int>(c.target);
  }
}

TEST(SetDepth, FourBitsOnAnEightBitSourceGiveTheStandard16Colours) {
  // Pixel x shows table entry x; the table is the source's own, nowhere near
  // standard.
  const std::vector<RgbQuad> table = {rgb(250, 5, 5),   rgb(130, 120, 10),  rgb(100, 100, 100), rgb(160, 160, 160),
                                      rgb(0, 0, 0),     rgb(255, 255, 255), rgb(0, 200, 190),   rgb(64, 0, 0),
                                      rgb(20, 20, 200), rgb(97, 1, 140)};
  BitmapInfoHeader h;
  h.width = static_cast<std::int32_t>(table.size());
  h.height = 1;
  h.bitCount = 8;
  Picture p = Picture::deviceIndependent(h, {}, table);
  for (std::size_t x = 0; x < table.size(); ++x) p.mutableScanLine(0)[x] = static_cast<std::uint8_t>(x);
  const Picture kept = p;

  setDepth(p, DepthCategory::Bit4);
  EXPECT_EQ(p.colorTable(), kStandard16);
  EXPECT_EQ(p.bitCount(), 4);
  // red; (128,128,0); 128 gray; a tie between 128 and 192 gray goes to 7;
  // black; white; cyan; a tie between black and (128,0,0) goes to 0; blue;
  // purple.
  const std::vector<std::uint8_t> expected = {0x93, 0x77, 0x0F, 0xE0, 0xC5, 0x00};
  EXPECT_EQ(std::vector<std::uint8_t>(p.bits(), p.bits() + expected.size()), expected);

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
  EXPECT_EQ(p.colorTable(), kBlackWhite);
  EXPECT_EQ(p.bitCount(), 1);
  EXPECT_EQ(p.bits()[0], 0xF0);  // 1111 00 and two padding bits
}

TEST(SetDepth, OneBitOnAGrayRampGivesItsFirstTwoGrays) {
  std::vector<RgbQuad> ramp;
  for (int i = 0; i < 256; ++i) ramp.push_back(rgb(i, i, i, 0x40));
  BitmapInfoHeader h;
  h.width = 6;
  h.height = 1;
  h.bitCount = 8;
  Picture p = Picture::deviceIndependent(h, {}, ramp);
  const std::uint8_t indices[] = {0, 1, 2, 128, 255, 0};
  std::memcpy(p.mutableScanLine(0), indices, sizeof indices);

  setDepth(p, DepthCategory::Bit1);
  EXPECT_EQ(p.colorTable(), (std::vector<RgbQuad>{rgb(0, 0, 0), rgb(1, 1, 1)}));  // reserved bytes 0
  EXPECT_EQ(p.bits()[0], 0x78);                                                   // 0 1 1 1 1 0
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
    BitmapInfoHeader h;
    h.width = 2;
    h.height = 2;
    h.bitCount = c.bitCount;
    Picture p = Picture::deviceIndependent(h, {}, c.table);
    setDepth(p, DepthCategory::Bit1);
    EXPECT_EQ(p.colorTable(), c.expected) << c.name;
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
    const std::uint32_t range = 1u << c.bits;
    // Pixel x holds index x mod 2^bits; an odd width leaves a part byte.
    Picture p = dib(static_cast<std::uint16_t>(c.bits), kCompressionNone, {}, c.table,
                    [&](std::uint8_t* row, std::int32_t x, std::int32_t) { putIndex(row, x, c.bits, x % range); });
    setDepth(p, DepthCategory::Bit24);
    for (std::int32_t y = 0; y < kHeight; ++y) {
      for (std::int32_t x = 0; x < kWidth; ++x) {
        const std::uint32_t index = static_cast<std::uint32_t>(x) % range;
        const RgbQuad e = index < c.table.size() ? c.table[index] : rgb(0, 0, 0);
        EXPECT_EQ(storedValue(p, x, y), e.blue | (e.green << 8) | (e.red << 16)) << "pixel " << x << ", " << y;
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
  EXPECT_EQ(p.masks(), (ColorMasks{0xF800, 0x07E0, 0x001F}));
  EXPECT_EQ(p.compression(), kCompressionBitFields);
  EXPECT_EQ(storedValue(p, 0, 0), 0xF810u);
  EXPECT_EQ(storedValue(p, kWidth - 1, kHeight - 1), 0xF810u);
}

TEST(SetDepth, ThirtyTwoBitFieldsBecomePlainThirtyTwoBits) {
  // Red in the low byte, blue in the third, a fourth byte of 0xAB.
  Picture p = dib(32, kCompressionBitFields, {0xFF, 0xFF00, 0xFF0000}, {},
                  [](std::uint8_t* row, std::int32_t x, std::int32_t) { put32At(row, x, 0xAB302010); });
  ASSERT_EQ(depthCategory(p), DepthCategory::Custom);
  setDepth(p, DepthCategory::Bit32);
  EXPECT_EQ(depthCategory(p), DepthCategory::Bit32);
  EXPECT_EQ(p.compression(), kCompressionNone);
  EXPECT_EQ(p.masks(), ColorMasks{});
  // Stored blue, green, red, 0: blue 0x30, green 0x20, red 0x10.
  EXPECT_EQ(std::vector<std::uint8_t>(p.bits(), p.bits() + 4), (std::vector<std::uint8_t>{0x30, 0x20, 0x10, 0}));
}

TEST(SetDepth, TheEmptyPictureStaysEmpty) {
  for (const TargetFormat& format : kTargets) {
    Picture p;
    setDepth(p, format.target);
    EXPECT_TRUE(p.isDeviceDependent());
    EXPECT_TRUE(p.isEmpty());
    EXPECT_EQ(p.pixelBytes(), 0u);
  }
  // A device-independent picture with no rows takes the target's format and
  // still has no pixels.
  BitmapInfoHeader h;
  h.width = 5;
  h.height = 0;
  h.bitCount = 24;
  Picture rowless = Picture::deviceIndependent(h, {}, {});
  setDepth(rowless, DepthCategory::Bit8);
  EXPECT_EQ(rowless.bitCount(), 8);
  EXPECT_EQ(rowless.pixelBytes(), 0u);
}

TEST(SetDepth, UnreadableSourcesAreInvalidAndKeptAsTheyWere) {
  struct Case {
    const char* name;
    std::uint16_t bitCount;
    std::uint32_t compression;
  };
  const Case cases[] = {
      {"2 bits a pixel", 2, kCompressionNone},
      {"16-bit run-length", 16, kCompressionRle8},
      {"32-bit run-length", 32, kCompressionRle4},
  };
  for (const Case& c : cases) {
    BitmapInfoHeader h;
    h.width = 3;
    h.height = 2;
    h.bitCount = c.bitCount;
    h.compression = c.compression;
    Picture p = Picture::deviceIndependent(h, {}, {});
    const Picture before = p;
    ASSERT_EQ(depthCategory(p), DepthCategory::Custom) << c.name;
    try {
      setDepth(p, DepthCategory::Bit24);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const EInvalidGraphic&) {
    }
    expectUnchanged(before, p);
  }
}

TEST(SetDepth, TargetsOutsideOneTo32BitsAreRefused) {
  Picture p = true24(true);
  EXPECT_THROW(setDepth(p, DepthCategory::DeviceDependent), std::invalid_argument);
  EXPECT_THROW(setDepth(p, DepthCategory::Custom), std::invalid_argument);
  EXPECT_EQ(depthCategory(p), DepthCategory::Bit24);
}

#if defined(__SANITIZE_ADDRESS__)
#define KASTELMO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KASTELMO_ASAN 1
#endif
#endif

#ifndef KASTELMO_ASAN
// In a child process: limits the address space to what is in use plus
// |headroom| bytes, runs |body| and exits 0 when it returns true.
[[noreturn]] void runWithLimitedMemory(std::size_t headroom, const std::function<bool()>& body) {
  unsigned long pages = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) _exit(3);
  std::fclose(statm);
  rlimit limit;
  limit.rlim_cur = limit.rlim_max = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom;
  if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(4);
  _exit(body() ? 0 : 1);
}
#endif

void expectInLimitedMemory(std::size_t headroom, const std::function<bool()>& body) {
#ifdef KASTELMO_ASAN
  (void)headroom;
  (void)body;
  GTEST_SKIP() << "the address-space limit does not work with AddressSanitizer";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runWithLimitedMemory(headroom, body), testing::ExitedWithCode(0), "");
#endif
}

TEST(SetDepth, NoMemoryForTheNewPictureIsOutOfResources) {
  // A 1-bit 8192 × 8192 source is 8 MiB; as 32-bit it needs 256 MiB.
  expectInLimitedMemory(std::size_t{64} << 20, [] {
    BitmapInfoHeader h;
    h.width = 8192;
    h.height = 8192;
    h.bitCount = 1;
    Picture p = Picture::deviceIndependent(h, {}, kBlackWhite);
    try {
      setDepth(p, DepthCategory::Bit32);
    } catch (const EOutOfResources&) {
      return depthCategory(p) == DepthCategory::Bit1;
    }
    return false;
  });
}

TEST(SetDepth, NoMemoryForTheRowBuffersIsOutOfResources) {
  // One row of 2^27 pixels: 16 MiB at 1 bit, 64 MiB at 4 bits, but 384 MiB as
  // the 24-bit row that is matched.
  expectInLimitedMemory(std::size_t{128} << 20, [] {
    BitmapInfoHeader h;
    h.width = 1 << 27;
    h.height = 1;
    h.bitCount = 1;
    Picture p = Picture::deviceIndependent(h, {}, kBlackWhite);
    try {
      setDepth(p, DepthCategory::Bit4);
    } catch (const EOutOfResources&) {
      return depthCategory(p) == DepthCategory::Bit1;
    }
    return false;
  });
}

}  // namespace
}  // namespace kastelmo
