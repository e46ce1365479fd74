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
#include <stop_token>
#include <string>
#include <vector>

#include "ReadHelpers.h"
#include "picture/BitmapBytes.h"
#include "picture/BmpReader.h"
#include "picture/RowReader.h"
#include "picture/SetDepth.h"
#include "support/LimitedMemory.h"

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

// Rows read in bands, as the threads of a strip encoder read them: told
// the band, the reader reads none of the rows below it (another thread's),
// so every pixel byte is still read once, each band in reads of at most a
// strip. A row outside the band is read as it would be without it.
TEST(RowReaderStrips, BandsReadNoRowBelowThem) {
  for (const std::int32_t height : {997, -997}) {
    SCOPED_TRACE(height > 0 ? "bottom-up" : "top-down");
    const BmpBuilder b = noisy(24, 1000, height, 5);  // 3000-byte rows: 87 a strip
    const Opened file = open(b.bytes());
    RowReader reader(file.bytes, file.layout);
    const std::size_t perStrip = RowReader::kStripBytes / 3000;
    std::size_t expectedReads = 0;
    // Bands of 40 (within a strip), 100 and 200 rows (across strips), in
    // an order of their own, and the last one short.
    const std::vector<std::pair<std::int32_t, std::int32_t>> bands = {
        {0, 40}, {240, 440}, {40, 140}, {140, 240}, {440, 997}};
    for (const auto& [first, end] : bands) {
      reader.rowsAhead(first, end);
      for (std::int32_t y = first; y < end; ++y)
        ASSERT_EQ(Bytes(reader.row(y), reader.row(y) + 3000), expectedRow(b, y)) << y;
      expectedReads += (static_cast<std::size_t>(end - first) + perStrip - 1) / perStrip;
    }
    EXPECT_EQ(file.bytes->total, b.pixels.size()) << "each byte once";
    EXPECT_EQ(static_cast<std::size_t>(file.bytes->reads), expectedReads);
    EXPECT_LE(file.bytes->largest, RowReader::kStripBytes);

    // Outside the band: the row, read with the strip below it.
    reader.rowsAhead(0, 10);
    file.bytes->reads = 0;
    EXPECT_EQ(Bytes(reader.row(500), reader.row(500) + 3000), expectedRow(b, 500));
    EXPECT_EQ(Bytes(reader.row(500 + static_cast<std::int32_t>(perStrip) - 1),
                    reader.row(500 + static_cast<std::int32_t>(perStrip) - 1) + 3000),
              expectedRow(b, 500 + static_cast<std::int32_t>(perStrip) - 1));
    EXPECT_EQ(file.bytes->reads, 1);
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

// Random run-length data of every kind of code, rows of ordinary and of
// very long codes, and the ways data go wrong: runs and moves past the row's
// end, indices beyond the colour table, moves up past rows and past the top,
// data ending early or inside a code.
BmpBuilder randomRunLength(bool rle4, std::int32_t width, std::int32_t height, std::uint32_t seed) {
  std::mt19937 random(seed);
  const auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
  const auto byte = [&] { return static_cast<std::uint8_t>(random()); };
  BmpBuilder b;
  b.width = width;
  b.height = height;
  b.bitCount = rle4 ? 4 : 8;
  b.compression = rle4 ? kCompressionRle4 : kCompressionRle8;
  const int entries = rle4 ? 12 : 200;  // some indices lie beyond the table
  for (int i = 0; i < entries; ++i) b.palette.push_back({byte(), byte(), byte()});
  b.clrUsed = static_cast<std::uint32_t>(entries);
  Bytes& d = b.pixels;
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint32_t codes = below(50) == 0 ? 2000 + below(2000) : below(6);
    for (std::uint32_t c = 0; c < codes; ++c) {
      switch (below(8)) {
        case 0: {  // absolute run
          const std::uint8_t n = static_cast<std::uint8_t>(3 + below(below(4) == 0 ? 253 : 12));
          d.insert(d.end(), {0, n});
          const std::size_t bytes = rle4 ? (n + 1u) / 2 : n;
          for (std::size_t i = 0; i < bytes + (bytes & 1); ++i) d.push_back(byte());
          break;
        }
        case 1:  // move right, sometimes up
          d.insert(d.end(), {0, 2, static_cast<std::uint8_t>(below(width + 3)),
                             static_cast<std::uint8_t>(below(10) == 0 ? 1 + below(3) : 0)});
          break;
        default:  // run, now and then past the row's end
          d.insert(d.end(), {static_cast<std::uint8_t>(1 + below(below(6) == 0 ? 255 : 8)), byte()});
          break;
      }
    }
    if (below(40) == 0) d.insert(d.end(), {0, 2, 0, static_cast<std::uint8_t>(below(5))});  // rows skipped
    d.insert(d.end(), {0, 0});
  }
  switch (seed % 3) {
    case 0:
      d.insert(d.end(), {0, 1});
      break;
    case 1:
      d.resize(d.size() - d.size() / 7 - 1);  // the data end inside the picture, maybe inside a code
      break;
    default:
      d.insert(d.end(), {0, 2, 0, 255, 5, 5});  // up past the top
  }
  b.sizeImage = static_cast<std::uint32_t>(d.size());
  return b;
}

// The picture the codes describe, decoded the plain way, code after code
// from the first: each row top row first as blue, green, red, 0.
std::vector<Bytes> decodeWhole(const BmpBuilder& b) {
  const bool rle4 = b.compression == kCompressionRle4;
  const std::int64_t width = b.width;
  const std::int64_t height = b.height;
  std::vector<Bytes> rows(static_cast<std::size_t>(height), Bytes(static_cast<std::size_t>(width) * 4, 0));
  std::int64_t x = 0;
  std::int64_t y = 0;  // from the bottom
  const auto put = [&](std::uint8_t index) {
    if (x < width && y < height && index < b.palette.size()) {
      std::uint8_t* p = rows[static_cast<std::size_t>(height - 1 - y)].data() + 4 * x;
      p[0] = b.palette[index].b;
      p[1] = b.palette[index].g;
      p[2] = b.palette[index].r;
    }
    ++x;
  };
  const Bytes& d = b.pixels;
  std::size_t pos = 0;
  while (y < height && pos + 2 <= d.size()) {
    const std::uint8_t count = d[pos];
    const std::uint8_t value = d[pos + 1];
    pos += 2;
    if (count != 0) {
      for (int i = 0; i < count; ++i) put(rle4 ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
    } else if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (pos + 2 > d.size()) break;
      x += d[pos];
      y += d[pos + 1];
      pos += 2;
    } else {
      const std::size_t bytes = rle4 ? (value + 1u) / 2 : value;
      for (int i = 0; i < value; ++i) {
        const std::size_t at = pos + (rle4 ? i / 2 : i);
        if (at >= d.size()) return rows;
        put(rle4 ? (i % 2 == 0 ? d[at] >> 4 : d[at] & 15) : d[at]);
      }
      if (pos + bytes > d.size()) break;
      pos += bytes + (bytes & 1);
    }
  }
  return rows;
}

// Rows and columns of random run-length pictures, read in any order, are the
// plain decoding's: over data of many checkpoints' stretches and rows of
// thousands of codes, whatever was read before.
TEST(RowReaderRunLength, RowsAndColumnsAsThePlainDecoding) {
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    for (const bool rle4 : {false, true}) {
      SCOPED_TRACE(testing::Message() << (rle4 ? "4-bit" : "8-bit") << " seed " << seed);
      const std::int32_t width = static_cast<std::int32_t>(1 + seed * 7);
      const BmpBuilder b = randomRunLength(rle4, width, 1500, seed);
      ASSERT_GT(b.pixels.size(), 16u * 4096);
      const std::vector<Bytes> want = decodeWhole(b);
      const Bytes file = b.bytes();
      const Picture picture = readBitmapMemory(file.data(), file.size());

      std::vector<std::int32_t> order(1500);
      std::iota(order.begin(), order.end(), 0);
      std::vector<std::vector<std::int32_t>> orders{order, {order.rbegin(), order.rend()}};
      std::shuffle(order.begin(), order.end(), std::mt19937(seed));
      orders.push_back(order);
      for (const auto& rows : orders) {
        const auto reader = picture.fileRows();
        for (const std::int32_t y : rows) {
          const std::uint8_t* row = reader->row(y);
          ASSERT_EQ(Bytes(row, row + 4 * width), want[static_cast<std::size_t>(y)]) << "row " << y;
        }
      }

      // Columns, any and repeated, straight after the index or after other rows.
      std::mt19937 random(seed);
      const auto reader = picture.fileRows();
      for (const std::int32_t y : order) {
        std::vector<std::int32_t> columns(1 + random() % 6);
        for (auto& c : columns) c = static_cast<std::int32_t>(random() % width);
        std::sort(columns.begin(), columns.end());
        Bytes got(columns.size() * 4, 0xEE);
        reader->readColumns(y, columns, got.data());
        for (std::size_t k = 0; k < columns.size(); ++k) {
          const Bytes& row = want[static_cast<std::size_t>(y)];
          ASSERT_EQ(Bytes(got.begin() + 4 * k, got.begin() + 4 * k + 4),
                    Bytes(row.begin() + 4 * columns[k], row.begin() + 4 * columns[k] + 4))
              << "row " << y << " column " << columns[k];
        }
      }
    }
  }
}

// Columns are read only as far as the last one asked for: in one row of
// 2^31 - 1 pixels, 1 MiB of runs, the first columns read no more than a
// window of the data once the rows are found, the last column all of it.
TEST(RowReaderRunLength, ColumnsReadUpToTheLastOne) {
  BmpBuilder b;
  b.width = 0x7FFFFFFF;
  b.height = 1;
  b.bitCount = 8;
  b.compression = kCompressionRle8;
  b.palette = {{1, 2, 3}, {4, 5, 6}};
  b.clrUsed = 2;
  for (int i = 0; i < (1 << 19); ++i) b.pixels.insert(b.pixels.end(), {255, static_cast<std::uint8_t>(i % 2)});
  b.sizeImage = static_cast<std::uint32_t>(b.pixels.size());
  const Opened file = open(b.bytes());
  RowReader reader(file.bytes, file.layout);
  ASSERT_TRUE(reader.prepare());
  file.bytes->total = 0;

  // Run k covers columns 255k .. 255k + 254 in entry k % 2.
  const std::int64_t last = std::int64_t{255} * ((1 << 19) - 1);
  const std::vector<std::int32_t> first{0, 254, 255, 1000};
  Bytes got(first.size() * 4);
  reader.readColumns(0, first, got.data());
  EXPECT_EQ(got, (Bytes{3, 2, 1, 0, 3, 2, 1, 0, 6, 5, 4, 0, 6, 5, 4, 0}));
  EXPECT_LE(file.bytes->total, 64u << 10);

  file.bytes->total = 0;
  const std::vector<std::int32_t> ends{0, static_cast<std::int32_t>(last), static_cast<std::int32_t>(last + 254),
                                       static_cast<std::int32_t>(last + 255), 0x7FFFFFFE};
  got.assign(ends.size() * 4, 0xEE);
  reader.readColumns(0, ends, got.data());
  // The last run is entry 1; the pixels after the runs are black.
  EXPECT_EQ(got, (Bytes{3, 2, 1, 0, 6, 5, 4, 0, 6, 5, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_GE(file.bytes->total, b.pixels.size() - (64u << 10));
}

// The pass over the codes can be made ahead, as the preview does on a thread
// of its own; drawing then finds the rows without it.
TEST(RowReaderRunLength, PreparedAheadOrStopped) {
  const BmpBuilder b = runLength(12, 200);
  const Opened file = open(b.bytes());
  RowReader reader(file.bytes, file.layout);
  EXPECT_EQ(reader.preparationBytes(), b.pixels.size());
  EXPECT_TRUE(reader.prepare());
  EXPECT_EQ(reader.preparationBytes(), 0u);
  const std::uint64_t read = file.bytes->total;
  EXPECT_EQ(Bytes(reader.row(5), reader.row(5) + 48), runLengthRow(b, 5));
  EXPECT_LT(file.bytes->total - read, read);  // the rows were found ahead

  // Other data need no pass.
  const Opened plain = open(noisy(24, 5, 5, 1).bytes());
  RowReader plainReader(plain.bytes, plain.layout);
  EXPECT_EQ(plainReader.preparationBytes(), 0u);
  EXPECT_TRUE(plainReader.prepare());
}

// A stopped pass leaves nothing behind: a long one is stopped within its
// first stretch of 64 Ki codes, and the rows are then found as usual.
TEST(RowReaderRunLength, StoppedPassMakesNoIndex) {
  const BmpBuilder b = runLength(12, 400000);
  const Opened file = open(b.bytes());
  RowReader reader(file.bytes, file.layout);
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(reader.prepare(stop.get_token()));
  EXPECT_LT(file.bytes->total, b.pixels.size() / 2);
  EXPECT_EQ(reader.preparationBytes(), b.pixels.size());
  EXPECT_EQ(Bytes(reader.row(7), reader.row(7) + 48), runLengthRow(b, 7));
  EXPECT_EQ(reader.preparationBytes(), 0u);
}

// The rows of a 64 MiB run-length file (16,777,216 rows of one run each,
// 4 bytes a row) read as the preview reads them, 352 rows at 352 columns,
// within 4 MiB, and the 6,000,000 rows of a fuzz input read as the fuzz
// target and a conversion read them within 64 MiB, the input included.
TEST(RowReaderRunLength, HugeRowCountsInLittleMemory) {
  const auto oneRunRows = [](std::int32_t width, std::int32_t height) {
    BmpBuilder b;
    b.width = width;
    b.height = height;
    b.bitCount = 8;
    b.compression = kCompressionRle8;
    for (int i = 0; i < 256; ++i) b.palette.push_back({static_cast<std::uint8_t>(i), 0, 0});
    b.pixels.resize(std::size_t{4} * static_cast<std::size_t>(height));
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
      b.pixels[4 * y] = static_cast<std::uint8_t>(1 + y % 200);  // run length
      b.pixels[4 * y + 1] = static_cast<std::uint8_t>(y);        // entry y % 256: red y % 256
    }
    b.sizeImage = static_cast<std::uint32_t>(b.pixels.size());
    return b;
  };
  // Red of pixel x of row |fromTop|: the row's run covers columns 0 .. run - 1.
  const auto redAt = [](std::int32_t height, std::int32_t fromTop, std::int32_t x) {
    const std::uint64_t y = static_cast<std::uint64_t>(height - 1 - fromTop);
    return static_cast<std::uint64_t>(x) < 1 + y % 200 ? static_cast<std::uint8_t>(y) : std::uint8_t{0};
  };

  constexpr std::int32_t kTall = 1 << 24;
  const std::string path = tempPath();
  {
    BmpBuilder b = oneRunRows(1000, kTall);
    ASSERT_EQ(b.pixels.size(), std::size_t{64} << 20);
    b.writeTo(path);
  }
  expectInLimitedMemory(std::size_t{4} << 20, [&] {
    const Picture picture = readBitmapFile(path);
    const auto rows = picture.fileRows();
    std::vector<std::int32_t> columns(352);
    for (int x = 0; x < 352; ++x) columns[x] = static_cast<std::int32_t>((2 * x + 1) * 1000 / 704);
    Bytes out(352 * 4);
    for (int i = 0; i < 352; ++i) {
      const auto y = static_cast<std::int32_t>((2 * std::int64_t{i} + 1) * kTall / 704);
      rows->readColumns(y, columns, out.data());
      for (int x = 0; x < 352; ++x) {
        if (out[4 * x + 2] != redAt(kTall, y, columns[x])) return false;
      }
    }
    return true;
  });
  ::unlink(path.c_str());

  constexpr std::int32_t kFuzzRows = 6000000;
  const Bytes input = oneRunRows(64, kFuzzRows).bytes();
  expectInLimitedMemory(std::size_t{64} << 20, [&] {
    const Picture picture = readBitmapMemory(input.data(), input.size());
    const auto rows = picture.fileRows();
    const std::vector<std::int32_t> columns{0, 31, 63};
    Bytes out(columns.size() * 4);
    for (std::int32_t y = 0; y < kFuzzRows; y += kFuzzRows / 64) rows->readColumns(y, columns, out.data());
    for (std::int32_t y = 0; y < kFuzzRows; ++y) {
      const std::uint8_t* row = rows->row(y);
      if (row[2] != redAt(kFuzzRows, y, 0) || row[4 * 63 + 2] != redAt(kFuzzRows, y, 63)) return false;
    }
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
