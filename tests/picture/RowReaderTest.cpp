// Reading rows from the file: strips read from a bottom-up file's end, the
// shared row of zeros, rows and columns on demand, run-length rows decoded
// one at a time, and memory that does not grow with the picture's height.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "picture/BitmapBytes.h"
#include "picture/BmpReader.h"
#include "picture/RowReader.h"
#include "picture/SetDepth.h"
#include "support/LimitedMemory.h"
#include "ReadHelpers.h"

namespace kastelmo::test {
namespace {

// Bytes in memory that count the reads made of them.
class CountedBytes final : public BitmapBytes {
 public:
  explicit CountedBytes(Bytes bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::size_t readAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) const override {
    ++reads;
    largest = std::max(largest, n);
    if (offset >= bytes_.size()) return 0;
    n = std::min<std::size_t>(n, bytes_.size() - offset);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), n, out);
    total += n;
    return n;
  }

  mutable int reads = 0;
  mutable std::size_t largest = 0;
  mutable std::uint64_t total = 0;

 private:
  Bytes bytes_;
};

struct Opened {
  std::shared_ptr<CountedBytes> bytes;
  BitmapLayout layout;
};

Opened open(const Bytes& file) {
  auto bytes = std::make_shared<CountedBytes>(file);
  BitmapLayout layout = readBitmapLayout(*bytes);
  bytes->reads = 0;
  bytes->total = 0;
  bytes->largest = 0;
  return {bytes, layout};
}

// Row |y| from the top, straight from the builder's bytes (zero beyond them).
Bytes expectedRow(const BmpBuilder& b, std::int32_t y) {
  const std::size_t rows = static_cast<std::size_t>(b.height < 0 ? -b.height : b.height);
  const std::size_t storage = b.height > 0 ? rows - 1 - static_cast<std::size_t>(y) : static_cast<std::size_t>(y);
  Bytes row(b.stride(), 0);
  const std::size_t start = storage * b.stride();
  for (std::size_t i = 0; i < row.size() && start + i < b.pixels.size(); ++i) row[i] = b.pixels[start + i];
  return row;
}

BmpBuilder noisy(std::uint16_t bits, std::int32_t width, std::int32_t height, std::uint32_t seed) {
  std::mt19937 random(seed);
  BmpBuilder b;
  b.bitCount = bits;
  b.width = width;
  b.height = height;
  if (bits <= 8) {
    for (int i = 0; i < (1 << bits); ++i) {
      b.palette.push_back({std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random())});
    }
  }
  b.pixels.resize(b.stride() * static_cast<std::size_t>(height < 0 ? -height : height));
  for (auto& byte : b.pixels) byte = static_cast<std::uint8_t>(random());
  return b;
}

// A bottom-up file is read from its end, a top-down one from its start, in
// strips of whole rows: each pixel byte once, in few reads, none larger
// than a strip.
TEST(RowReaderStrips, TopRowFirstReadsEachByteOnceInStrips) {
  for (const std::int32_t height : {997, -997}) {
    SCOPED_TRACE(height > 0 ? "bottom-up" : "top-down");
    const BmpBuilder b = noisy(24, 1000, height, 1);  // 3000-byte rows: 87 a strip
    const Opened file = open(b.bytes());
    RowReader reader(file.bytes, file.layout);
    for (std::int32_t y = 0; y < 997; ++y)
      ASSERT_EQ(Bytes(reader.row(y), reader.row(y) + 3000), expectedRow(b, y)) << y;
    const std::size_t perStrip = RowReader::kStripBytes / 3000;
    EXPECT_EQ(file.bytes->total, b.pixels.size());
    EXPECT_EQ(static_cast<std::size_t>(file.bytes->reads), (997 + perStrip - 1) / perStrip);
    EXPECT_LE(file.bytes->largest, RowReader::kStripBytes);
  }
}

// Any order gives the same rows: the strips follow.
TEST(RowReaderStrips, RowsInAnyOrder) {
  for (const std::int32_t height : {301, -301}) {
    BmpBuilder b = noisy(8, 4099, height, 2);
    b.pixels.resize(b.pixels.size() - 4099 * 50 - 7);  // short: the last rows stored are missing
    const Opened file = open(b.bytes());
    RowReader reader(file.bytes, file.layout);
    std::vector<std::int32_t> order(301);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    for (const std::int32_t y : order) {
      ASSERT_EQ(Bytes(reader.row(y), reader.row(y) + b.stride()), expectedRow(b, y)) << y;
    }
  }
}

// Rows beyond the pixel data are one row of zeros, shared; the row the data
// end in has its own bytes, then zeros.
TEST(RowReaderStrips, MissingRowsAreOneSharedRowOfZeros) {
  BmpBuilder b = noisy(24, 5, 40, 4);  // 16-byte rows
  b.pixels.resize(16 * 10 + 7);        // the bottom ten rows and 7 bytes of the eleventh
  const Opened file = open(b.bytes());
  RowReader reader(file.bytes, file.layout);
  std::set<const std::uint8_t*> missing;
  for (std::int32_t y = 0; y < 29; ++y) {
    const std::uint8_t* row = reader.row(y);
    EXPECT_EQ(Bytes(row, row + 16), Bytes(16, 0)) << y;
    missing.insert(row);
  }
  EXPECT_EQ(missing.size(), 1u);
  EXPECT_EQ(file.bytes->reads, 0) << "nothing read for rows the file does not hold";
  const std::uint8_t* partial = reader.row(29);
  EXPECT_EQ(Bytes(partial, partial + 16), expectedRow(b, 29));
  EXPECT_NE(Bytes(partial, partial + 7), Bytes(7, 0));
}

// The pixels of some columns of a row, as one row of those pixels: each
// format, columns far apart and close together, repeated, across spans of
// kSpanBytes, in rows the data end in or miss.
TEST(RowReaderColumns, EachFormatGivesThePixelsOfTheColumns) {
  for (const std::uint16_t bits : {1, 4, 8, 16, 24, 32}) {
    SCOPED_TRACE(::testing::Message() << bits << " bits");
    const std::int32_t width = 70001;  // rows of more than one span
    BmpBuilder b = noisy(bits, width, 4, 5);
    b.pixels.resize(b.stride() * 2 + b.stride() / 2);  // row 1 cut in the middle, row 0 missing
    const Picture picture = readBitmapMemory(b.bytes().data(), b.bytes().size());
    const auto reader = picture.fileRows();
    std::vector<std::int32_t> columns{0,         1,        2, 3, 3, 7, 8, 9, 4095, 4096, width / 2, width / 2 + 1,
                                      width - 2, width - 1};
    std::mt19937 random(6);
    for (int i = 0; i < 200; ++i) columns.push_back(static_cast<std::int32_t>(random() % width));
    std::sort(columns.begin(), columns.end());
    const auto n = columns.size();
    // What the columns must give: the full row's pixels, packed the same way.
    const auto wholeRows = picture.rows();
    for (std::int32_t y = 0; y < 4; ++y) {
      const std::uint8_t* whole = wholeRows->row(y);
      Bytes expected(static_cast<std::size_t>(rowBytes(n, bits)), 0);
      for (std::size_t k = 0; k < n; ++k) {
        const std::uint64_t from = static_cast<std::uint64_t>(columns[k]) * bits;
        const std::uint64_t to = k * bits;
        if (bits >= 8) {
          std::copy_n(whole + from / 8, bits / 8, expected.begin() + static_cast<std::ptrdiff_t>(to / 8));
        } else {
          const unsigned value = (whole[from / 8] >> (8 - bits - from % 8)) & ((1u << bits) - 1);
          expected[to / 8] = static_cast<std::uint8_t>(expected[to / 8] | (value << (8 - bits - to % 8)));
        }
      }
      Bytes got(expected.size(), 0xEE);
      reader->readColumns(y, columns, got.data());
      EXPECT_EQ(got, expected) << "row " << y;
    }
  }
}

// Columns far apart are read alone, close ones in one read: what is read
// follows the columns, not the row's length.
TEST(RowReaderColumns, ReadsOnlyAroundTheColumns) {
  const BmpBuilder b = noisy(24, 100000, 1, 9);  // a 300,000-byte row
  const Opened file = open(b.bytes());
  RowReader reader(file.bytes, file.layout);
  Bytes out(400 * 3);
  const std::vector<std::int32_t> far{0, 10000, 20000, 99999};
  reader.readColumns(0, far, out.data());
  EXPECT_EQ(file.bytes->reads, 4);
  EXPECT_EQ(file.bytes->total, 12u);
  EXPECT_EQ(Bytes(out.begin() + 9, out.begin() + 12), Bytes(b.pixels.begin() + 299997, b.pixels.end()));
  file.bytes->reads = 0;
  file.bytes->total = 0;
  std::vector<std::int32_t> near(400);
  std::iota(near.begin(), near.end(), 5000);
  reader.readColumns(0, near, out.data());
  EXPECT_EQ(file.bytes->reads, 1);
  EXPECT_EQ(file.bytes->total, 1200u);
  EXPECT_EQ(out, Bytes(b.pixels.begin() + 15000, b.pixels.begin() + 16200));
}

// ---------------------------------------------------------------------------
// Run-length rows.

// An 8-bit run-length bitmap of |height| rows: row y (from the bottom) has a
// run of (y % 5) + 1 pixels of entry y % 4 at column y % 7, then the end of
// the row; every 9th row has no codes (two rows skipped by a delta); the data
// end with the end of the picture.
BmpBuilder runLength(std::int32_t width, std::int32_t height) {
  BmpBuilder b;
  b.width = width;
  b.height = height;
  b.bitCount = 8;
  b.compression = kCompressionRle8;
  b.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};
  b.clrUsed = 4;
  for (std::int32_t y = 0; y < height; ++y) {
    if (y % 9 == 8 && y + 1 < height) {
      b.pixels.insert(b.pixels.end(), {0, 2, 0, 2});  // up two rows, to row y + 2
      ++y;
      continue;
    }
    if (y % 7 != 0) b.pixels.insert(b.pixels.end(), {0, 2, static_cast<std::uint8_t>(y % 7), 0});
    b.pixels.insert(b.pixels.end(), {static_cast<std::uint8_t>(y % 5 + 1), static_cast<std::uint8_t>(y % 4)});
    b.pixels.insert(b.pixels.end(), {0, 0});
  }
  b.pixels.insert(b.pixels.end(), {0, 1});
  b.sizeImage = static_cast<std::uint32_t>(b.pixels.size());
  return b;
}

// The row the codes above put at |y| (from the top): blue, green, red, 0.
Bytes runLengthRow(const BmpBuilder& b, std::int32_t fromTop) {
  const std::int32_t y = b.height - 1 - fromTop;
  Bytes row(static_cast<std::size_t>(b.width) * 4, 0);
  // The rows the delta passes over.
  if ((y % 9 == 8 && y + 1 < b.height) || (y % 9 == 0 && y > 0)) return row;
  const Rgb c = b.palette[static_cast<std::size_t>(y % 4)];
  for (std::int32_t i = 0; i < y % 5 + 1 && y % 7 + i < b.width; ++i) {
    std::uint8_t* p = row.data() + 4 * static_cast<std::size_t>(y % 7 + i);
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
  }
  return row;
}

TEST(RowReaderRunLength, RowsDecodedOnDemandInAnyOrder) {
  const BmpBuilder b = runLength(12, 200);
  const Picture picture = readBitmapMemory(b.bytes().data(), b.bytes().size());
  const auto reader = picture.fileRows();
  std::vector<std::int32_t> order(200);
  std::iota(order.begin(), order.end(), 0);
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::int32_t y : order) {
      ASSERT_EQ(Bytes(reader->row(y), reader->row(y) + 48), runLengthRow(b, y)) << "row " << y << " pass " << pass;
    }
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
  }
  // Columns decode the same pixels.
  const std::vector<std::int32_t> columns{0, 3, 3, 6, 9, 11};
  for (std::int32_t y = 0; y < 200; ++y) {
    Bytes got(columns.size() * 4, 0xEE);
    reader->readColumns(y, columns, got.data());
    const Bytes row = runLengthRow(b, y);
    for (std::size_t k = 0; k < columns.size(); ++k) {
      ASSERT_EQ(Bytes(got.begin() + 4 * k, got.begin() + 4 * k + 4),
                Bytes(row.begin() + 4 * columns[k], row.begin() + 4 * columns[k] + 4))
          << "row " << y << " column " << columns[k];
    }
  }
}

// The row index takes a few bytes a row with pixels; the rest is a data
// window and one decoded row, whatever the height: 400,000 rows of 100
// pixels (160 MB decoded) are read within 64 bytes a row, the index's growth
// included.
TEST(RowReaderRunLength, IndexTakesAFewBytesARow) {
  constexpr std::int32_t kHeight = 400000;
  const BmpBuilder b = runLength(100, kHeight);
  const Picture picture = readBitmapMemory(b.bytes().data(), b.bytes().size());
  expectInLimitedMemory(std::size_t{64} * kHeight + (std::size_t{1} << 20), [&] {
    const auto rows = picture.rows();
    for (const std::int32_t y : {0, kHeight / 2, kHeight - 1}) {
      const std::uint8_t* row = rows->row(y);
      if (Bytes(row, row + 400) != runLengthRow(b, y)) return false;
    }
    for (std::int32_t y = 0; y < kHeight; ++y) (void)rows->row(y);
    return true;
  });
}

// ---------------------------------------------------------------------------
// Memory against the picture's height.

// The rows a conversion reads (here reduced to 8 bits) take a strip's
// memory, not the picture's: 200,000 rows of 300 24-bit pixels (180 MB in a
// sparse file), top-down and bottom-up, within 4 MiB.
TEST(RowMemory, DoesNotGrowWithTheHeight) {
  constexpr std::int32_t kHeight = 200000;
  for (const std::int32_t height : {kHeight, -kHeight}) {
    SCOPED_TRACE(height > 0 ? "bottom-up" : "top-down");
    BmpBuilder b;
    b.width = 300;
    b.height = height;
    const std::string path = sparseBitmapFile(b);
    expectInLimitedMemory(std::size_t{4} << 20, [&] {
      Picture picture = readBitmapFile(path);
      setDepth(picture, DepthCategory::Bit8);
      const auto rows = picture.rows();
      for (std::int32_t y = 0; y < kHeight; ++y) {
        // Black is entry 0 of the halftone colours.
        const std::uint8_t* row = rows->row(y);
        if (row[0] != 0 || row[299] != 0) return false;
      }
      return true;
    });
  }
}

}  // namespace
}  // namespace kastelmo::test
