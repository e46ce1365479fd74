#pragma once

// Helpers of the picture tests: temporary files named after the running test,
// reading a bitmap both from a file and from memory, and a picture's rows.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "picture/BmpReader.h"
#include "picture/Picture.h"
#include "picture/PixelRows.h"
#include "picture/RowReader.h"
#include "support/BmpBuilder.h"

namespace kastelmo::test {

using Bytes = std::vector<std::uint8_t>;

// A path in the test folder, unique to the running test (tests run in parallel).
inline std::string tempPath(const std::string& suffix = ".bmp") {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  return std::string(KASTELMO_TEST_TMP) + "/" + name + suffix;
}

// Every row of |p| as its rows() yield them (format().rowBytes() bytes
// each), top row first.
inline std::vector<Bytes> allRows(const Picture& p) {
  const auto source = p.rows();
  const auto size = static_cast<std::size_t>(source->format().rowBytes());
  std::vector<Bytes> rows;
  for (std::int32_t y = 0; y < p.height(); ++y) {
    const std::uint8_t* row = source->row(y);
    rows.emplace_back(row, row + size);
  }
  return rows;
}

// The pixel data as the file stores them: the rows of an uncompressed
// picture in their storage order, as the reader yields them.
inline Bytes storedBytes(const Picture& p) {
  const std::vector<Bytes> rows = allRows(p);
  Bytes out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Bytes& row = rows[p.layout().bottomUp ? rows.size() - 1 - i : i];
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// Everything the reader decides about a picture but its pixels, for
// comparing two readings.
inline void expectSameLayout(const Picture& a, const Picture& b) {
  const BitmapLayout &la = a.layout(), &lb = b.layout();
  EXPECT_EQ(0, std::memcmp(&la.header, &lb.header, sizeof la.header)) << "headers differ";
  EXPECT_EQ(la.rows.pixels, lb.rows.pixels);
  EXPECT_EQ(la.rows.width, lb.rows.width);
  EXPECT_EQ(la.rows.height, lb.rows.height);
  EXPECT_EQ(la.rows.colorTable, lb.rows.colorTable);
  EXPECT_EQ(la.rows.masks, lb.rows.masks);
  EXPECT_EQ(la.storage, lb.storage);
  EXPECT_EQ(la.bottomUp, lb.bottomUp);
  EXPECT_EQ(la.pixelOffset, lb.pixelOffset);
  EXPECT_EQ(la.pixelBytes, lb.pixelBytes);
  EXPECT_EQ(la.stride, lb.stride);
}

// The same, and every row.
inline void expectSamePicture(const Picture& a, const Picture& b) {
  expectSameLayout(a, b);
  EXPECT_EQ(allRows(a), allRows(b));
}

// Writes the headers |b| builds (its pixels left out) to a file named after
// the running test, extended to the full length of its padded rows: a sparse
// file, whose rows are all zero and take no room on the disk.
inline std::string sparseBitmapFile(BmpBuilder b) {
  b.pixels.clear();
  const Bytes header = b.bytes();
  const std::string path = tempPath();
  writeBytes(path, header);
  const auto rows = static_cast<std::size_t>(b.height < 0 ? -static_cast<std::int64_t>(b.height) : b.height);
  EXPECT_EQ(0, ::truncate(path.c_str(), static_cast<off_t>(header.size() + b.stride() * rows)));
  return path;
}

// Reads |bytes| from a file and from memory, expects both to agree, and
// returns the picture read from the file.
inline Picture readBoth(const Bytes& bytes) {
  const std::string path = tempPath();
  writeBytes(path, bytes);
  Picture fromFile = readBitmapFile(path);
  Picture fromMemory = readBitmapMemory(bytes.data(), bytes.size());
  expectSamePicture(fromFile, fromMemory);
  return fromFile;
}

// Row |y| (from the top) of |p| as colours.
inline std::vector<Rgb> coloursOf(const Picture& p, RowSource& rows, std::int32_t y) {
  Bytes bgr(static_cast<std::size_t>(p.width()) * 3);
  RowExpander(rows.format()).toBgr(rows.row(y), p.width(), bgr.data());
  std::vector<Rgb> out;
  for (std::size_t i = 0; i < bgr.size(); i += 3) out.push_back(Rgb{bgr[i + 2], bgr[i + 1], bgr[i]});
  return out;
}

// The colour of pixel (x, y), y counted from the top, as the picture yields it.
inline Rgb pixelAt(const Picture& p, std::int32_t x, std::int32_t y) {
  const auto rows = p.rows();
  return coloursOf(p, *rows, y).at(static_cast<std::size_t>(x));
}

// Every pixel of a picture, rows top first.
inline std::vector<std::vector<Rgb>> allPixels(const Picture& p) {
  const auto rows = p.rows();
  std::vector<std::vector<Rgb>> out;
  for (std::int32_t y = 0; y < p.height(); ++y) out.push_back(coloursOf(p, *rows, y));
  return out;
}

inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "rgb(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

}  // namespace kastelmo::test
