#pragma once

// Helpers of the picture tests: temporary files named after the running test,
// and reading a bitmap both from a file and from memory.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "picture/BmpReader.h"
#include "picture/Picture.h"
#include "picture/PixelRows.h"
#include "support/BmpBuilder.h"

namespace kastelmo::test {

// A path in the test folder, unique to the running test (tests run in parallel).
inline std::string tempPath(const std::string& suffix = ".bmp") {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  return std::string(KASTELMO_TEST_TMP) + "/" + name + suffix;
}

// Everything a reader decides about a picture, for comparing two readings.
inline void expectSamePicture(const Picture& a, const Picture& b) {
  EXPECT_EQ(a.isDeviceDependent(), b.isDeviceDependent());
  EXPECT_EQ(a.width(), b.width());
  EXPECT_EQ(a.height(), b.height());
  EXPECT_EQ(a.bottomUp(), b.bottomUp());
  EXPECT_EQ(a.bitCount(), b.bitCount());
  EXPECT_EQ(a.compression(), b.compression());
  EXPECT_EQ(a.header().size, b.header().size);
  EXPECT_EQ(a.masks(), b.masks());
  EXPECT_EQ(a.colorTable(), b.colorTable());
  EXPECT_EQ(a.extraHeader(), b.extraHeader());
  ASSERT_EQ(a.pixelBytes(), b.pixelBytes());
  if (a.pixelBytes() != 0) {
    EXPECT_EQ(0, std::memcmp(a.bits(), b.bits(), a.pixelBytes()));
  }
}

// Reads |bytes| from a file and from memory, expects both to agree, and
// returns the picture read from the file.
inline Picture readBoth(const std::vector<std::uint8_t>& bytes, const ReadLimits& limits = {}) {
  const std::string path = tempPath();
  writeBytes(path, bytes);
  Picture fromFile = readBitmapFile(path, limits);
  Picture fromMemory = readBitmapMemory(bytes.data(), bytes.size(), limits);
  expectSamePicture(fromFile, fromMemory);
  return fromFile;
}

// The colour of pixel (x, y), y counted from the top, as the picture yields it.
inline Rgb pixelAt(const Picture& p, std::int32_t x, std::int32_t y) {
  std::vector<std::uint8_t> row(static_cast<std::size_t>(p.width()) * 3);
  expandRowBgr(p, y, row.data());
  const auto* c = row.data() + 3 * static_cast<std::size_t>(x);
  return Rgb{c[2], c[1], c[0]};
}

// Every pixel of a picture, rows top first.
inline std::vector<std::vector<Rgb>> allPixels(const Picture& p) {
  std::vector<std::vector<Rgb>> rows;
  for (std::int32_t y = 0; y < p.height(); ++y) {
    rows.emplace_back();
    for (std::int32_t x = 0; x < p.width(); ++x) rows.back().push_back(pixelAt(p, x, y));
  }
  return rows;
}

inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "rgb(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

}  // namespace kastelmo::test
