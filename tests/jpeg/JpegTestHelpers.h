#pragma once

// Helpers of the JPEG tests: a clean folder per test, whole-file reading,
// pictures read from bitmaps built in memory, and a sink that keeps what it
// is given.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "jpeg/ByteSink.h"
#include "picture/BmpReader.h"
#include "picture/Picture.h"
#include "support/BmpBuilder.h"
#include "support/ScratchFolder.h"

namespace kastelmo::test {

// An empty folder of its own for the running test.
inline std::filesystem::path testFolder() { return scratchFolder("jpeg-"); }

inline std::vector<std::uint8_t> readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The names in |dir|, to show that no temporary file was left behind.
inline std::vector<std::string> namesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The picture read from |bitmap|.
inline Picture pictureOf(const BmpBuilder& bitmap) {
  const std::vector<std::uint8_t> bytes = bitmap.bytes();
  return readBitmapMemory(bytes.data(), bytes.size());
}

// A 24-bit picture, stored bottom row first, whose pixel (x, y) (y from the
// top) is colour(x, y).
template <class ColourFn>
Picture picture24(std::int32_t width, std::int32_t height, ColourFn colour) {
  return pictureOf(bmp24(width, height, colour));
}

// A smooth colourful test image with some detail.
inline Rgb gradient(std::int32_t x, std::int32_t y) {
  return {static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(y * 5 + 30),
          static_cast<std::uint8_t>((x * y) ^ 0x5A)};
}

// Pseudo-random noise: compresses badly, for large outputs.
inline Rgb noise(std::int32_t x, std::int32_t y) {
  std::uint32_t v = static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 40503u;
  v ^= v >> 15;
  v *= 2246822519u;
  v ^= v >> 13;
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16)};
}

// A sink that keeps what it is given, piece by piece.
struct CollectedBytes : ByteSink {
  bool begun = false;
  std::vector<std::size_t> pieces;
  std::vector<std::uint8_t> bytes;

  void begin() override { begun = true; }
  void write(const std::uint8_t* data, std::size_t size) override {
    EXPECT_TRUE(begun) << "written before begin";
    pieces.push_back(size);
    bytes.insert(bytes.end(), data, data + size);
  }
};

// A 2,000 by 65,000 24-bit bitmap whose 390 MB of rows are a hole in a
// sparse file (black): a picture far taller than any memory a conversion
// may hold. False when the file cannot be made.
inline bool writeSparseTallBitmap(const std::string& path) {
  BmpBuilder header;
  header.width = 2000;
  header.height = 65000;
  writeBytes(path, header.bytes());
  return ::truncate(path.c_str(), static_cast<off_t>(54 + header.stride() * 65000)) == 0;
}

}  // namespace kastelmo::test
