// Reading bitmaps that the program takes: each stored form, the rules for
// colour tables, masks, image size and row order, and run-length decoding.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/Errors.h"
#include "picture/BmpReader.h"
#include "picture/DepthCategory.h"
#include "ReadHelpers.h"

namespace kastelmo::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Rows = std::vector<std::vector<Rgb>>;

const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kBlack{0, 0, 0};
const Rgb kTeal{10, 120, 130}, kPlum{200, 40, 90};

// ---------------------------------------------------------------------------
// Each stored form, built byte by byte, read back colour by colour. The
// uncompressed forms must also keep the file's pixel bytes as they are.

struct FormCase {
  std::string name;
  BmpBuilder bmp;
  Rows expected;  // top row first
  std::size_t tableSize;
};

std::ostream& operator<<(std::ostream& os, const FormCase& c) { return os << c.name; }

BmpBuilder form(std::uint32_t headerSize, std::int32_t width, std::int32_t height, std::uint16_t bits,
                Bytes pixels, std::vector<Rgb> palette = {}) {
  BmpBuilder b;
  b.headerSize = headerSize;
  b.width = width;
  b.height = height;
  b.bitCount = bits;
  b.pixels = std::move(pixels);
  b.palette = std::move(palette);
  return b;
}

std::vector<Rgb> palette16() {
  std::vector<Rgb> p{kBlack, kRed, kGreen, kBlue, kTeal, kPlum};
  while (p.size() < 16) p.push_back(Rgb{std::uint8_t(p.size() * 10), 1, 2});
  return p;
}

std::vector<FormCase> formCases() {
  std::vector<FormCase> cases;
  // 1 bit, 9 pixels wide (two bytes of bits, padded to four), bottom row first.
  cases.push_back({"OneBit", form(40, 9, 2, 1, {0xA1, 0x80, 0, 0, 0x0F, 0x00, 0, 0}, {kTeal, kPlum}),
                   Rows{{kTeal, kTeal, kTeal, kTeal, kPlum, kPlum, kPlum, kPlum, kTeal},
                        {kPlum, kTeal, kPlum, kTeal, kTeal, kTeal, kTeal, kPlum, kPlum}},
                   2});
  cases.push_back({"CoreOneBit", form(12, 9, 2, 1, {0xA1, 0x80, 0, 0, 0x0F, 0x00, 0, 0}, {kTeal, kPlum}),
                   Rows{{kTeal, kTeal, kTeal, kTeal, kPlum, kPlum, kPlum, kPlum, kTeal},
                        {kPlum, kTeal, kPlum, kTeal, kTeal, kTeal, kTeal, kPlum, kPlum}},
                   2});
  // 4 bits, 3 pixels: high half first.
  cases.push_back({"FourBit", form(40, 3, 2, 4, {0x45, 0x10, 0, 0, 0x12, 0x30, 0, 0}, palette16()),
                   Rows{{kRed, kGreen, kBlue}, {kTeal, kPlum, kRed}}, 16});
  cases.push_back({"CoreFourBit", form(12, 3, 2, 4, {0x45, 0x10, 0, 0, 0x12, 0x30, 0, 0}, palette16()),
                   Rows{{kRed, kGreen, kBlue}, {kTeal, kPlum, kRed}}, 16});
  {
    // 8 bits with a colour table of three entries (colours used): the pixels
    // follow the third entry.
    BmpBuilder b = form(40, 3, 2, 8, {2, 0, 1, 0, 1, 1, 2, 0}, {kRed, kGreen, kBlue});
    b.clrUsed = 3;
    cases.push_back({"EightBitColorsUsed", b, Rows{{kGreen, kGreen, kBlue}, {kBlue, kRed, kGreen}}, 3});
  }
  {
    std::vector<Rgb> p(256, kTeal);
    p[0] = kRed;
    p[255] = kPlum;
    cases.push_back({"CoreEightBit", form(12, 2, 1, 8, {255, 0, 0, 0}, p), Rows{{kPlum, kRed}}, 256});
  }
  // 16 bits without bit fields: 5-5-5, blue in the low bits.
  cases.push_back({"FifteenBit", form(40, 2, 1, 16, {0x1F, 0x00, 0xE0, 0x7F}),  // blue; red + green
                   Rows{{kBlue, Rgb{255, 255, 0}}}, 0});
  {
    BmpBuilder b = form(40, 3, 1, 16, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0});
    b.compression = 3;
    b.masks = {{0xF800, 0x07E0, 0x001F}};
    cases.push_back({"SixteenBitFields565", b, Rows{{kRed, kGreen, kBlue}}, 0});
  }
  {
    BmpBuilder b = form(40, 2, 1, 16, {0x00, 0x7C, 0xE0, 0x03});
    b.compression = 3;
    b.masks = {{0x7C00, 0x03E0, 0x001F}};
    cases.push_back({"SixteenBitFields555", b, Rows{{kRed, kGreen}}, 0});
  }
  cases.push_back({"TwentyFourBit",
                   form(40, 2, 2, 24, {255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 130, 120, 10, 0, 0}),
                   Rows{{kRed, kTeal}, {kBlue, kGreen}}, 0});
  cases.push_back(
      {"CoreTwentyFourBit", form(12, 1, 2, 24, {0, 0, 255, 0, 255, 0, 0, 0}), Rows{{kBlue}, {kRed}}, 0});
  cases.push_back(
      {"ThirtyTwoBit", form(40, 2, 1, 32, {130, 120, 10, 0xEE, 0, 0, 255, 0}), Rows{{kTeal, kRed}}, 0});
  {
    BmpBuilder b = form(40, 2, 1, 32, {0, 0, 255, 0, 0, 255, 0, 0});
    b.compression = 3;
    b.masks = {{0xFF0000, 0xFF00, 0xFF}};
    cases.push_back({"ThirtyTwoBitFields", b, Rows{{kRed, kGreen}}, 0});
  }
  // A negative height: the top row comes first.
  cases.push_back({"TopDown", form(40, 1, -3, 24, {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0}),
                   Rows{{kRed}, {kGreen}, {kBlue}}, 0});
  // Longer headers carry the masks in their bytes 40 to 51.
  for (std::uint32_t size : {52u, 56u, 108u, 124u}) {
    BmpBuilder b = form(size, 3, 1, 16, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0});
    b.compression = 3;
    b.masks = {{0xF800, 0x07E0, 0x001F}};
    cases.push_back({"Header" + std::to_string(size) + "BitFields", b, Rows{{kRed, kGreen, kBlue}}, 0});
  }
  // Longer headers without bit fields, some of them odd sizes.
  for (std::uint32_t size : {41u, 64u, 108u}) {
    BmpBuilder b = form(size, 1, 1, 8, {1, 0, 0, 0}, {kRed, kGreen});
    b.clrUsed = 2;
    cases.push_back({"Header" + std::to_string(size), b, Rows{{kGreen}}, 2});
  }
  return cases;
}

class ReadForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(ReadForms, KeepTheFilesFormAndYieldItsColours) {
  const FormCase& c = GetParam();
  const Picture p = readBoth(c.bmp.bytes());
  EXPECT_FALSE(p.isDeviceDependent());
  EXPECT_EQ(c.bmp.width, p.width());
  EXPECT_EQ(c.bmp.height < 0 ? -c.bmp.height : c.bmp.height, p.height());
  EXPECT_EQ(c.bmp.height > 0, p.layout().bottomUp);
  EXPECT_EQ(c.bmp.bitCount, p.layout().header.bitCount);
  EXPECT_EQ(c.bmp.compression, p.layout().header.compression);
  EXPECT_EQ(c.bmp.headerSize, p.layout().header.size);
  EXPECT_EQ(c.tableSize, p.format().colorTable.size());
  if (c.bmp.compression == 3) {
    EXPECT_EQ((ColorMasks{(*c.bmp.masks)[0], (*c.bmp.masks)[1], (*c.bmp.masks)[2]}), p.format().masks);
  } else {
    EXPECT_EQ(ColorMasks{}, p.format().masks);
  }
  // The pixels begin right after the colour table.
  EXPECT_EQ(c.bmp.bytes().size() - c.bmp.pixels.size(), p.layout().pixelOffset);
  ASSERT_EQ(c.bmp.pixels.size(), p.layout().pixelBytes);
  EXPECT_EQ(c.bmp.pixels, storedBytes(p));
  EXPECT_EQ(c.expected, allPixels(p));
}

INSTANTIATE_TEST_SUITE_P(Table, ReadForms, ::testing::ValuesIn(formCases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Headers, colour tables and masks.

TEST(ReadHeader, LongHeaderIsReadWholeForItsMasks) {
  for (std::uint32_t size : {108u, 124u}) {
    BmpBuilder b = form(size, 1, 1, 32, {1, 2, 3, 4});
    b.compression = 3;
    b.masks = {{0x00FF0000, 0x0000FF00, 0x000000FF}};
    Bytes bytes = b.bytes();
    // Mark the bytes after the masks (alpha mask, colour space, ...).
    for (std::size_t i = 14 + 52; i < 14 + size; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    const Picture p = readBoth(bytes);
    EXPECT_EQ(size, p.layout().header.size);
    EXPECT_EQ((ColorMasks{0x00FF0000, 0x0000FF00, 0x000000FF}), p.format().masks);
    EXPECT_EQ(14 + size, p.layout().pixelOffset) << "the pixels follow the whole header";
    EXPECT_EQ((Bytes{1, 2, 3, 4}), storedBytes(p));
  }
}

// Either way the green mask stands at file offset 58.
TEST(ReadHeader, GreenMaskAtOffset58DecidesSixteenBit) {
  for (std::uint32_t size : {40u, 44u, 108u}) {
    BmpBuilder b = form(size == 44 ? 40 : size, 1, 1, 16, {0, 0, 0, 0});
    b.compression = 3;
    b.masks = {{0x7C00, 0x03E0, 0x001F}};
    Bytes bytes = b.bytes();
    bytes[14] = static_cast<std::uint8_t>(size);  // 44: the masks run past the header
    ASSERT_EQ(0xE0, bytes[58]);
    bytes[58] = 0xE0;
    bytes[59] = 0x07;
    const Picture p = readBoth(bytes);
    EXPECT_EQ(0x07E0u, p.format().masks.green) << size;
    EXPECT_EQ(DepthCategory::Bit16, depthCategory(p)) << size;
  }
}

// A header of 41 to 51 bytes with bit fields holds only the first part of
// the masks: they are still the file's bytes 54 to 65, read on past the
// header, and the colour table and the pixels follow them. Such a file,
// differing from the 40-byte one only in its header size, gives the same
// picture.
TEST(ReadHeader, ShortBitFieldsHeaderTakesItsMasksFromTheBytesAfterIt) {
  BmpBuilder b = form(40, 3, 1, 16, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0}, {kTeal});
  b.compression = 3;
  b.clrUsed = 1;
  b.masks = {{0xF800, 0x07E0, 0x001F}};
  const Bytes reference = b.bytes();
  const Picture expected = readBoth(reference);
  ASSERT_EQ(14u + 40 + 12 + 4, expected.layout().pixelOffset);
  for (std::uint32_t size : {41u, 44u, 48u, 51u}) {
    SCOPED_TRACE(size);
    Bytes bytes = reference;
    bytes[14] = static_cast<std::uint8_t>(size);
    const Picture p = readBoth(bytes);
    EXPECT_EQ(size, p.layout().header.size);
    EXPECT_EQ((ColorMasks{0xF800, 0x07E0, 0x001F}), p.format().masks);
    EXPECT_EQ(DepthCategory::Bit16, depthCategory(p));
    EXPECT_EQ((std::vector<RgbQuad>{{130, 120, 10, 0}}), p.format().colorTable);
    EXPECT_EQ(expected.layout().pixelOffset, p.layout().pixelOffset);
    EXPECT_EQ(allRows(expected), allRows(p));
    EXPECT_EQ(kRed, pixelAt(p, 0, 0));
    EXPECT_EQ(kGreen, pixelAt(p, 1, 0));
    EXPECT_EQ(kBlue, pixelAt(p, 2, 0));
  }
}

TEST(ReadHeader, CoreHeaderSizesAreUnsigned) {
  // 40000 pixels wide, 1 bit: a width that a signed 16-bit field could not hold.
  BmpBuilder b = form(12, 40000, 1, 1, Bytes(5000, 0xFF), {kBlack, kRed});
  const Picture p = readBoth(b.bytes());
  EXPECT_EQ(40000, p.width());
  EXPECT_TRUE(p.layout().bottomUp);
  EXPECT_EQ(kRed, pixelAt(p, 39999, 0));
}

TEST(ReadColorTable, FourByteEntriesKeepTheirFourthByteCoreEntriesGetZero) {
  Bytes info = form(40, 1, 1, 1, {0x80, 0, 0, 0}, {kRed, kGreen}).bytes();
  info[14 + 40 + 3] = 0x7A;
  info[14 + 40 + 7] = 0xFF;
  const Picture p = readBoth(info);
  EXPECT_EQ((std::vector<RgbQuad>{{0, 0, 255, 0x7A}, {0, 255, 0, 0xFF}}), p.format().colorTable);

  const Picture core = readBoth(form(12, 1, 1, 1, {0x80, 0, 0, 0}, {kRed, kGreen}).bytes());
  EXPECT_EQ((std::vector<RgbQuad>{{0, 0, 255, 0}, {0, 255, 0, 0}}), core.format().colorTable);
  EXPECT_EQ(kGreen, pixelAt(core, 0, 0));
}

// A table given in a true-colour file is read before the pixels and kept.
TEST(ReadColorTable, TrueColourFileKeepsItsTable) {
  for (std::uint16_t bits : {16, 24, 32}) {
    BmpBuilder b = form(40, 1, 1, bits, {0x11, 0x22, 0x33, 0x44}, {kTeal, kPlum, kBlue});
    b.clrUsed = 3;
    const Picture p = readBoth(b.bytes());
    EXPECT_EQ((std::vector<RgbQuad>{{130, 120, 10, 0}, {90, 40, 200, 0}, {255, 0, 0, 0}}), p.format().colorTable)
        << bits;
    EXPECT_EQ((Bytes{0x11, 0x22, 0x33, 0x44}), storedBytes(p)) << bits;
  }
}

TEST(ReadColorTable, BitFieldsTableFollowsTheMasks) {
  BmpBuilder b = form(40, 1, 1, 16, {0x1F, 0x00, 0, 0}, {kTeal});
  b.compression = 3;
  b.clrUsed = 1;
  b.masks = {{0xF800, 0x07E0, 0x001F}};
  const Picture p = readBoth(b.bytes());
  EXPECT_EQ((std::vector<RgbQuad>{{130, 120, 10, 0}}), p.format().colorTable);
  EXPECT_EQ(kBlue, pixelAt(p, 0, 0));
}

// ---------------------------------------------------------------------------
// How many pixel bytes are taken.

TEST(ReadPixelData, ShortDataLeaveTheRestZero) {
  BmpBuilder b = form(40, 2, 2, 24, {1, 2, 3, 4, 5});
  const Picture p = readBoth(b.bytes());
  EXPECT_EQ(5u, p.layout().pixelBytes);
  EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), storedBytes(p));
}

TEST(ReadPixelData, NoPixelDataAtAll) {
  BmpBuilder b = form(40, 3, 3, 8, {}, {kRed, kGreen});
  b.clrUsed = 2;
  const Picture p = readBoth(b.bytes());
  EXPECT_EQ(0u, p.layout().pixelBytes);
  EXPECT_EQ(Bytes(12, 0), storedBytes(p));
  EXPECT_EQ(kRed, pixelAt(p, 2, 2));
}

TEST(ReadPixelData, ImageSizeBoundsTheBytesTaken) {
  BmpBuilder b = form(40, 2, 2, 24, Bytes(16, 0x99));
  b.sizeImage = 5;
  const Picture p = readBoth(b.bytes());
  EXPECT_EQ((Bytes{0x99, 0x99, 0x99, 0x99, 0x99, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), storedBytes(p));
}

TEST(ReadPixelData, ImageSizeBeyondTheFileTakesWhatIsThere) {
  BmpBuilder b = form(40, 2, 2, 24, Bytes(10, 0x99));
  b.sizeImage = 0xFFFFFFFF;
  const Picture p = readBoth(b.bytes());
  EXPECT_EQ((Bytes{0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0, 0, 0, 0, 0, 0}), storedBytes(p));
}

TEST(ReadPixelData, BytesAfterThePixelsAreIgnored) {
  BmpBuilder b = form(40, 1, 1, 24, {1, 2, 3, 0, 9, 9, 9, 9, 9, 9});
  const Picture p = readBoth(b.bytes());
  EXPECT_EQ(4u, p.layout().pixelBytes);
  EXPECT_EQ((Bytes{1, 2, 3, 0}), storedBytes(p));
}

// The pixels start right after the colour table, wherever the file header's
// offset field points.
TEST(ReadPixelData, PixelOffsetFieldIsNotUsed) {
  Bytes bytes = form(40, 1, 1, 24, {1, 2, 3, 0}).bytes();
  for (std::uint32_t offset : {0u, 14u, 1000u, 0xFFFFFFFFu}) {
    for (int i = 0; i < 4; ++i) bytes[10 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
    const Picture p = readBoth(bytes);
    EXPECT_EQ((Bytes{1, 2, 3, 0}), storedBytes(p)) << offset;
  }
}

// A picture larger than the reader's strips, whole or cut short (inside a
// row, at a row's end, just before the end).
TEST(ReadPixelData, LargePictureWholeAndCut) {
  const BmpBuilder b = bmp24(1237, 311, [](int x, int y) {
    return Rgb{std::uint8_t(x), std::uint8_t(y), std::uint8_t(x ^ y)};
  });
  const Bytes whole = b.bytes();
  ASSERT_GT(b.pixels.size(), 3 * RowReader::kStripBytes);
  const Picture p = readBoth(whole);
  EXPECT_EQ(b.pixels, storedBytes(p));
  EXPECT_EQ((Rgb{200, 50, 200 ^ 50}), pixelAt(p, 200, 50));

  for (std::size_t keep : {std::size_t{4000}, b.stride() * 100, RowReader::kStripBytes + 17, b.pixels.size() - 1}) {
    Bytes cut(whole.begin(), whole.begin() + 54 + static_cast<std::ptrdiff_t>(keep));
    const Picture q = readBoth(cut);
    Bytes expected(b.pixels.begin(), b.pixels.begin() + static_cast<std::ptrdiff_t>(keep));
    expected.resize(b.pixels.size(), 0);
    EXPECT_EQ(expected, storedBytes(q)) << keep;
  }
}

// ---------------------------------------------------------------------------
// Empty pictures.

TEST(ReadEmpty, ZeroByteFileGivesTheEmptyPicture) {
  const Picture p = readBoth({});
  EXPECT_TRUE(p.isDeviceDependent());
  EXPECT_TRUE(p.isEmpty());
  EXPECT_EQ(0, p.width());
  EXPECT_EQ(0, p.height());
  EXPECT_EQ(DepthCategory::DeviceDependent, depthCategory(p));
  EXPECT_EQ(0u, p.layout().pixelBytes);
  EXPECT_TRUE(readBitmapMemory(nullptr, 0).isEmpty());
}

TEST(ReadEmpty, ZeroByZeroHeaderGivesTheEmptyPicture) {
  for (std::uint16_t bits : {24, 32, 2}) {
    const Picture p = readBoth(form(40, 0, 0, bits, {1, 2, 3}).bytes());
    EXPECT_TRUE(p.isDeviceDependent()) << bits;
    EXPECT_TRUE(p.isEmpty()) << bits;
    EXPECT_EQ(DepthCategory::DeviceDependent, depthCategory(p));
  }
}

// ---------------------------------------------------------------------------
// Run-length data, decoded into 32-bit pixels top row first. The expected
// rows spell each pixel: '0', 'R', 'G', 'B' for table entries 0 to 3 (entry
// 0 is not black), '.' for black.

struct RleCase {
  std::string name;
  bool rle4;
  std::int32_t width, height;
  Bytes data;
  std::vector<std::string> expected;  // top row first
  // The header's image size; by default the length of the data, as writers set it.
  std::optional<std::uint32_t> sizeImage = std::nullopt;
};

std::ostream& operator<<(std::ostream& os, const RleCase& c) { return os << c.name; }

const Rgb kEntry0{1, 1, 1};

std::vector<RleCase> rleCases() {
  return {
      // 8 bits.
      {"EncodedRunsAndEndOfLine", false, 4, 2, {4, 1, 0, 0, 2, 2, 1, 3, 0, 0}, {"GGB.", "RRRR"}},
      {"AbsoluteRunWithPadding",
       false,
       4,
       2,
       {0, 3, 1, 2, 3, 0xEE, 1, 0, 0, 0, 0, 4, 3, 3, 2, 2},
       {"BBGG", "RGB0"}},
      {"DeltaSkipsPixelsBlack", false, 4, 3, {1, 1, 0, 2, 2, 1, 1, 2, 0, 1}, {"....", "...G", "R..."}},
      {"EndOfBitmapStops", false, 4, 2, {2, 1, 0, 1, 2, 2, 0, 0, 4, 2}, {"....", "RR.."}},
      {"RunBeyondRowIsClipped", false, 3, 2, {5, 1, 0, 0, 1, 2}, {"G..", "RRR"}},
      {"AbsoluteRunBeyondRowIsClipped", false, 2, 2, {0, 3, 1, 2, 3, 0, 0, 0, 1, 3}, {"B.", "RG"}},
      {"IndexBeyondTableIsBlack", false, 3, 1, {1, 7, 1, 1, 1, 255}, {".R."}},
      {"DataEndMidRow", false, 4, 2, {2, 1}, {"....", "RR.."}},
      {"DataEndInsideAbsoluteRun", false, 4, 1, {0, 5, 1, 2}, {"RG.."}},
      {"DataEndInsideDelta", false, 4, 2, {1, 1, 0, 2, 1}, {"....", "R..."}},
      {"OddTrailingByteIgnored", false, 2, 1, {1, 1, 3}, {"R."}},
      {"DeltaBeyondTheTopStops", false, 4, 2, {0, 2, 0, 5, 1, 1}, {"....", "...."}},
      {"DeltaBeyondTheRowEnd", false, 2, 2, {0, 2, 200, 0, 1, 1, 0, 0, 1, 2}, {"G.", ".."}},
      {"EndOfLinesBeyondTheTopStop", false, 1, 2, {1, 1, 0, 0, 1, 2, 0, 0, 0, 0, 1, 3}, {"G", "R"}},
      {"ImageSizeBoundsTheData", false, 4, 1, {2, 1, 2, 2}, {"RR.."}, 2},
      // An image size of 0 stands for the uncompressed size, here 4 bytes.
      {"ImageSizeZeroTakesTheUncompressedSize", false, 4, 1, {1, 1, 1, 2, 1, 3}, {"RG.."}, 0},
      // 4 bits: two indices per byte, high half first.
      {"Rle4EncodedAlternates", true, 5, 1, {5, 0x12, 0, 1}, {"RGRGR"}},
      {"Rle4AbsoluteOddCounts",
       true,
       5,
       2,
       {0, 3, 0x12, 0x30, 0, 0, 0, 5, 0x12, 0x30, 0x10, 0xEE, 0, 1},
       {"RGB0R", "RGB.."}},
      {"Rle4DeltaAndIndexBeyondTable", true, 5, 1, {2, 0xF1, 0, 2, 1, 0, 1, 0x22}, {".R.G."}},
      {"Rle4DataEndInsideAbsoluteRun", true, 6, 1, {0, 6, 0x12, 0x30}, {"RGB0.."}},
  };
}

class ReadRunLength : public ::testing::TestWithParam<RleCase> {};

TEST_P(ReadRunLength, DecodesToThirtyTwoBitPixels) {
  const RleCase& c = GetParam();
  BmpBuilder b;
  b.width = c.width;
  b.height = c.height;
  b.bitCount = c.rle4 ? 4 : 8;
  b.compression = c.rle4 ? 2 : 1;
  b.sizeImage = c.sizeImage.value_or(static_cast<std::uint32_t>(c.data.size()));
  b.clrUsed = 4;  // entries 4 and up are beyond the table
  b.palette = {kEntry0, kRed, kGreen, kBlue};
  b.pixels = c.data;
  const Picture p = readBoth(b.bytes());
  ASSERT_TRUE(p.isDeviceDependent());
  EXPECT_EQ(DepthCategory::DeviceDependent, depthCategory(p));
  ASSERT_EQ(c.width, p.width());
  ASSERT_EQ(c.height, p.height());
  EXPECT_EQ(static_cast<std::uint64_t>(c.width) * 4, p.format().rowBytes());
  const auto rows = allRows(p);
  std::vector<std::string> got;
  for (std::int32_t y = 0; y < p.height(); ++y) {
    std::string row;
    for (std::int32_t x = 0; x < p.width(); ++x) {
      const std::uint8_t* px = rows[y].data() + 4 * x;
      EXPECT_EQ(0, px[3]) << "fourth byte at " << x << "," << y;
      const Rgb c{px[2], px[1], px[0]};
      row += c == kBlack    ? '.'
             : c == kEntry0 ? '0'
             : c == kRed    ? 'R'
             : c == kGreen  ? 'G'
             : c == kBlue   ? 'B'
                            : '?';
    }
    got.push_back(row);
  }
  EXPECT_EQ(c.expected, got);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadRunLength, ::testing::ValuesIn(rleCases()),
                         [](const auto& info) { return info.param.name; });

// Run-length data of a picture far wider and taller than the data cover end
// quickly: the work follows the data, not the header's size.
TEST(ReadRunLengthBounds, HostileDeltasOnAWidePicture) {
  BmpBuilder b;
  b.width = 1 << 18;
  b.height = 4;
  b.bitCount = 8;
  b.compression = 1;
  b.palette = {kRed};
  b.clrUsed = 1;
  for (int i = 0; i < 20000; ++i) {
    const Bytes step{0, 2, 255, 0, 255, 0};  // delta right by 255, then 255 pixels of entry 0
    b.pixels.insert(b.pixels.end(), step.begin(), step.end());
  }
  const Picture p = readBoth(b.bytes());
  // All of it lands in the bottom row, 255 black then 255 red in turn, and
  // what goes past the row's end is dropped, not wrapped.
  EXPECT_EQ(kBlack, pixelAt(p, 254, 3));
  EXPECT_EQ(kRed, pixelAt(p, 255, 3));
  EXPECT_EQ(kRed, pixelAt(p, 509, 3));
  EXPECT_EQ(kBlack, pixelAt(p, 510, 3));
  EXPECT_EQ(kRed, pixelAt(p, 513 * 510 + 255, 3));
  EXPECT_EQ(kBlack, pixelAt(p, (1 << 18) - 1, 3));
  for (std::int32_t y = 0; y < 3; ++y) EXPECT_EQ(kBlack, pixelAt(p, 300, y));
}

}  // namespace
}  // namespace kastelmo::test
