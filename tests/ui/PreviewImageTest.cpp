// The preview's picture against the program's reader: whatever the preview
// reads (headers only, rows later from the file), it must accept exactly the
// files the reader accepts and show exactly the pixels the reader gives.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "base/Errors.h"
#include "picture/BmpReader.h"
#include "picture/PixelRows.h"
#include "support/BmpBuilder.h"
#include "ui/PreviewImage.h"

namespace kastelmo::test {
namespace {

// Random pixel bytes for every row, and a random colour table of |entries|.
BmpBuilder randomBitmap(std::uint16_t bitCount, std::int32_t width, std::int32_t height, int entries,
                        std::uint32_t seed) {
  std::mt19937 random(seed);
  BmpBuilder b;
  b.bitCount = bitCount;
  b.width = width;
  b.height = height;
  for (int i = 0; i < entries; ++i) {
    b.palette.push_back({static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                         static_cast<std::uint8_t>(random())});
  }
  const std::size_t rows = static_cast<std::size_t>(height < 0 ? -height : height);
  b.pixels.resize(b.stride() * rows);
  for (auto& byte : b.pixels) byte = static_cast<std::uint8_t>(random());
  return b;
}

// An 8-bit run-length picture: each row a run of its own colour index and a
// literal tail, with a delta that leaves pixels black.
BmpBuilder runLength8() {
  BmpBuilder b = randomBitmap(8, 10, 4, 256, 7);
  b.compression = kCompressionRle8;
  b.pixels = {
      0x06, 0x11, 0x00, 0x04, 0x21, 0x22, 0x23, 0x24, 0x00, 0x00,  // run of 6, 4 literals
      0x0A, 0x33, 0x00, 0x00,                                      // run of 10
      0x02, 0x44, 0x00, 0x02, 0x03, 0x00, 0x00, 0x00,              // run of 2, delta right 3
      0x05, 0x55, 0x05, 0x66, 0x00, 0x01,                          // two runs, end of bitmap
  };
  return b;
}

struct FormatCase {
  const char* name;
  std::function<BmpBuilder()> make;
};

const FormatCase kFormats[] = {
    {"OneBit", [] { return randomBitmap(1, 13, 7, 2, 1); }},
    {"FourBitShortTable",
     [] {
       auto b = randomBitmap(4, 9, 5, 5, 2);
       b.clrUsed = 5;  // indices 5 to 15 lie beyond the table
       return b;
     }},
    {"EightBit", [] { return randomBitmap(8, 7, 6, 256, 3); }},
    {"EightBitCoreHeader",
     [] {
       auto b = randomBitmap(8, 5, 4, 256, 4);
       b.headerSize = 12;  // three-byte table entries
       return b;
     }},
    {"TwentyFourBitCoreHeader",
     [] {
       auto b = randomBitmap(24, 6, 3, 0, 5);
       b.headerSize = 12;
       return b;
     }},
    {"SixteenBit555", [] { return randomBitmap(16, 11, 5, 0, 6); }},
    {"SixteenBit565",
     [] {
       auto b = randomBitmap(16, 11, 5, 0, 8);
       b.compression = kCompressionBitFields;
       b.masks = std::vector<std::uint32_t>{0xF800, 0x07E0, 0x001F};  // after the 40-byte header
       return b;
     }},
    {"ThirtyTwoBitTenBitFields",
     [] {
       auto b = randomBitmap(32, 5, 5, 0, 9);
       b.compression = kCompressionBitFields;
       b.masks = std::vector<std::uint32_t>{0x3FF00000, 0x000FFC00, 0x000003FF};
       return b;
     }},
    {"V4HeaderWithMasksInside",
     [] {
       auto b = randomBitmap(16, 6, 4, 0, 10);
       b.headerSize = 108;
       b.compression = kCompressionBitFields;
       b.masks = std::vector<std::uint32_t>{0x7C00, 0x03E0, 0x001F};
       return b;
     }},
    {"TwentyFourBitTopDown", [] { return randomBitmap(24, 7, -5, 0, 11); }},
    {"TwentyFourBitWithTable",
     [] {
       auto b = randomBitmap(24, 5, 4, 3, 12);
       b.clrUsed = 3;  // the pixels begin after these three entries
       return b;
     }},
    {"ThirtyTwoBit", [] { return randomBitmap(32, 4, 6, 0, 13); }},
    {"PixelDataCutShort",
     [] {
       auto b = randomBitmap(24, 9, 8, 0, 14);
       b.pixels.resize(b.pixels.size() / 2 + 5);  // the missing rows stay black
       return b;
     }},
    {"ImageSizeBelowTheData",
     [] {
       auto b = randomBitmap(24, 9, 8, 0, 15);
       b.sizeImage = static_cast<std::uint32_t>(b.stride() * 3 + 2);  // the reader takes no more
       return b;
     }},
    {"TopDownCutShort",
     [] {
       auto b = randomBitmap(8, 6, -6, 256, 16);
       b.pixels.resize(b.stride() * 2);
       return b;
     }},
    {"RunLength8", runLength8},
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

// The reader's pixel (x, y) from the top, as the preview draws it.
QRgb readerPixel(const Picture& picture, int x, int y) {
  const auto rows = picture.rows();
  std::vector<std::uint8_t> row(static_cast<std::size_t>(picture.width()) * 3);
  RowExpander(rows->format()).toBgr(rows->row(y), picture.width(), row.data());
  const std::uint8_t* p = row.data() + 3 * x;
  return qRgb(p[2], p[1], p[0]);
}

class PreviewImageFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PreviewImageFormats, ShowsTheReadersPixels) {
  const std::string path = scratchDir() + "/picture.bmp";
  GetParam().make().writeTo(path);
  const Picture reference = readBitmapFile(path);

  const auto image = PreviewImage::load(path);
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->size(), QSize(reference.width(), reference.height()));

  const QImage full = image->sample(image->size());
  for (int y = 0; y < reference.height(); ++y) {
    for (int x = 0; x < reference.width(); ++x) {
      ASSERT_EQ(full.pixel(x, y), readerPixel(reference, x, y)) << "pixel " << x << "," << y;
    }
  }
  // A smaller drawing takes the pixel under each output pixel's centre.
  const QSize small((reference.width() + 1) / 2, (reference.height() + 2) / 3);
  const QImage part = image->sample(small);
  for (int y = 0; y < small.height(); ++y) {
    for (int x = 0; x < small.width(); ++x) {
      const int sx = (2 * x + 1) * reference.width() / (2 * small.width());
      const int sy = (2 * y + 1) * reference.height() / (2 * small.height());
      ASSERT_EQ(part.pixel(x, y), readerPixel(reference, sx, sy)) << "pixel " << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, PreviewImageFormats, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  std::function<std::string(const std::string& dir)> make;  // returns the path to load
};

std::string writeBuilt(const std::string& dir, const std::function<void(BmpBuilder&)>& change) {
  BmpBuilder b = randomBitmap(24, 4, 4, 0, 20);
  change(b);
  b.writeTo(dir + "/refused.bmp");
  return dir + "/refused.bmp";
}

const RefusedCase kRefused[] = {
    {"Missing", [](const std::string& dir) { return dir + "/no-such.bmp"; }},
    {"Folder",
     [](const std::string& dir) {
       std::filesystem::create_directory(dir + "/folder.bmp");
       return dir + "/folder.bmp";
     }},
    {"TextFile",
     [](const std::string& dir) {
       writeBytes(dir + "/text.bmp", std::vector<std::uint8_t>(40, 'x'));
       return dir + "/text.bmp";
     }},
    {"EndsInFileHeader",
     [](const std::string& dir) {
       writeBytes(dir + "/short.bmp", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0});
       return dir + "/short.bmp";
     }},
    {"EndsInInfoHeader",
     [](const std::string& dir) {
       auto bytes = randomBitmap(24, 4, 4, 0, 21).bytes();
       bytes.resize(14 + 30);
       writeBytes(dir + "/cut.bmp", bytes);
       return dir + "/cut.bmp";
     }},
    {"EndsInColourTable",
     [](const std::string& dir) {
       auto bytes = randomBitmap(8, 4, 4, 256, 22).bytes();
       bytes.resize(14 + 40 + 100);
       writeBytes(dir + "/cut.bmp", bytes);
       return dir + "/cut.bmp";
     }},
    {"PlanesTwo", [](const std::string& dir) { return writeBuilt(dir, [](BmpBuilder& b) { b.planes = 2; }); }},
    {"HeaderOfTwentyBytes",
     [](const std::string& dir) { return writeBuilt(dir, [](BmpBuilder& b) { b.headerSize = 20; }); }},
    {"TableOf300",
     [](const std::string& dir) {
       return writeBuilt(dir, [](BmpBuilder& b) {
         b.clrUsed = 300;
         b.palette.assign(300, Rgb{1, 2, 3});
       });
     }},
    {"BitCountTwo", [](const std::string& dir) { return writeBuilt(dir, [](BmpBuilder& b) { b.bitCount = 2; }); }},
    {"EmbeddedJpeg", [](const std::string& dir) { return writeBuilt(dir, [](BmpBuilder& b) { b.compression = 4; }); }},
    {"NegativeWidth", [](const std::string& dir) { return writeBuilt(dir, [](BmpBuilder& b) { b.width = -4; }); }},
    {"HeaderLongerThanTheFile",
     [](const std::string& dir) {
       auto bytes = randomBitmap(24, 4, 4, 0, 23).bytes();
       bytes[17] = 0x7F;  // the header size field says almost 2 GiB
       writeBytes(dir + "/long.bmp", bytes);
       return dir + "/long.bmp";
     }},
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class PreviewImageRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(PreviewImageRefused, LoadsNothingWhereTheReaderFails) {
  const std::string path = GetParam().make(scratchDir());
  EXPECT_THROW(readBitmapFile(path), Error);
  EXPECT_FALSE(PreviewImage::load(path).has_value());
}

INSTANTIATE_TEST_SUITE_P(Files, PreviewImageRefused, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PreviewImage, EmptyAndPixellessFilesLoadAsTheReaderLoadsThem) {
  const std::string dir = scratchDir();
  // A file of 0 bytes is the empty picture.
  writeBytes(dir + "/empty.bmp", {});
  const auto empty = PreviewImage::load(dir + "/empty.bmp");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->size(), QSize(0, 0));
  EXPECT_TRUE(empty->sample(QSize(10, 10)).isNull());

  // A file that ends right after its headers (and a colour table): all black, no error.
  auto b = randomBitmap(24, 3, 2, 2, 30);
  b.clrUsed = 2;
  b.pixels.clear();
  b.writeTo(dir + "/nopixels.bmp");
  const auto black = PreviewImage::load(dir + "/nopixels.bmp");
  ASSERT_TRUE(black.has_value());
  const QImage shown = black->sample(QSize(3, 2));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(shown.pixel(x, y), qRgb(0, 0, 0));
}

// Headers of the largest pictures load and draw reading no more than the
// drawing shows (a row of them is 8 GiB): the file's few pixels, black
// beyond them.
TEST(PreviewImage, LargestPicturesDrawWhatTheFileHolds) {
  const std::string dir = scratchDir();
  // One row of 2^31 - 1 pixels, the first 2^19 of them in the file.
  BmpBuilder wide;
  wide.width = 0x7FFFFFFF;
  wide.height = -1;
  wide.bitCount = 32;
  for (int i = 0; i < (1 << 19); ++i) wide.pixels.insert(wide.pixels.end(), {10, 20, 30, 0});
  wide.writeTo(dir + "/wide.bmp");
  const auto wideImage = PreviewImage::load(dir + "/wide.bmp");
  ASSERT_TRUE(wideImage.has_value());
  EXPECT_EQ(wideImage->size(), QSize(0x7FFFFFFF, 1));
  // Output pixel 0 takes column 2^31 / 8192 (in the file), pixel 1 three times that (beyond it).
  const QImage row = wideImage->sample(QSize(4096, 1));
  ASSERT_FALSE(row.isNull());
  EXPECT_EQ(row.pixel(0, 0), qRgb(30, 20, 10));
  for (int x = 1; x < 4096; ++x) ASSERT_EQ(row.pixel(x, 0), qRgb(0, 0, 0)) << x;

  // The largest pictures, uncompressed and run-length, with no pixels to show.
  BmpBuilder largest;
  largest.width = 0x7FFFFFFF;
  largest.height = -0x7FFFFFFF;
  largest.bitCount = 24;
  BmpBuilder runLength;
  runLength.width = 0x7FFFFFFF;
  runLength.height = 0x7FFFFFFF;
  runLength.bitCount = 8;
  runLength.compression = kCompressionRle8;
  runLength.palette.assign(256, Rgb{200, 100, 50});
  runLength.pixels = {0, 2, 0, 255, 0, 1};  // 255 rows up, then the end
  for (const BmpBuilder* b : {&largest, &runLength}) {
    b->writeTo(dir + "/largest.bmp");
    const auto image = PreviewImage::load(dir + "/largest.bmp");
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(0x7FFFFFFF, 0x7FFFFFFF));
    const QImage shown = image->sample(QSize(64, 64));
    ASSERT_FALSE(shown.isNull());
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) ASSERT_EQ(shown.pixel(x, y), qRgb(0, 0, 0)) << x << "," << y;
  }
}

TEST(PreviewImage, ReadsTheFileItOpenedEvenWhenTheNameIsReplaced) {
  // The rows are read later than the headers; they come from the same file.
  const std::string dir = scratchDir();
  const auto red = bmp24(4, 4, [](int, int) { return Rgb{255, 0, 0}; });
  const auto blue = bmp24(4, 4, [](int, int) { return Rgb{0, 0, 255}; });
  red.writeTo(dir + "/a.bmp");
  const auto image = PreviewImage::load(dir + "/a.bmp");
  ASSERT_TRUE(image.has_value());
  blue.writeTo(dir + "/b.bmp");
  std::filesystem::rename(dir + "/b.bmp", dir + "/a.bmp");
  EXPECT_EQ(image->sample(QSize(4, 4)).pixel(1, 1), qRgb(255, 0, 0));
}

}  // namespace
}  // namespace kastelmo::test
