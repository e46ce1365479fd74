#pragma once

// Builds bitmap files byte by byte for the tests, so that each fixture shows
// exactly the field it is about.

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace kastelmo::test {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

struct BmpBuilder {
  std::uint32_t headerSize = 40;  // 12 for the core header
  std::int32_t width = 1;
  std::int32_t height = 1;
  std::uint16_t planes = 1;
  std::uint16_t bitCount = 24;
  std::uint32_t compression = 0;
  std::uint32_t sizeImage = 0;
  std::int32_t xPelsPerMeter = 0;
  std::int32_t yPelsPerMeter = 0;
  std::uint32_t clrUsed = 0;
  std::uint32_t clrImportant = 0;
  // Red, green, blue masks: after a 40-byte header, or in bytes 40..51 of a longer one.
  std::optional<std::vector<std::uint32_t>> masks;
  // Colour table entries as blue, green, red (and reserved for 4-byte entries).
  std::vector<Rgb> palette;
  std::vector<std::uint8_t> pixels;  // the pixel data exactly as stored

  // Padded bytes of one row.
  std::size_t stride() const {
    return static_cast<std::size_t>(((static_cast<std::uint64_t>(width) * bitCount + 31) & ~std::uint64_t{31}) / 8);
  }

  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> out{'B', 'M'};
    put32(out, 0);  // file size: not used by readers
    put32(out, 0);  // reserved
    put32(out, 0);  // pixel offset: not used by this program
    put32(out, headerSize);
    if (headerSize == 12) {
      put16(out, static_cast<std::uint32_t>(width));
      put16(out, static_cast<std::uint32_t>(height));
      put16(out, planes);
      put16(out, bitCount);
    } else {
      put32(out, static_cast<std::uint32_t>(width));
      put32(out, static_cast<std::uint32_t>(height));
      put16(out, planes);
      put16(out, bitCount);
      put32(out, compression);
      put32(out, sizeImage);
      put32(out, static_cast<std::uint32_t>(xPelsPerMeter));
      put32(out, static_cast<std::uint32_t>(yPelsPerMeter));
      put32(out, clrUsed);
      put32(out, clrImportant);
      std::vector<std::uint8_t> rest;  // header bytes beyond the first 40
      if (headerSize > 40) {
        if (masks)
          for (auto m : *masks) put32(rest, m);
        rest.resize(headerSize - 40, 0);
      } else if (masks) {
        for (auto m : *masks) put32(rest, m);
      }
      out.insert(out.end(), rest.begin(), rest.end());
    }
    for (const auto& c : palette) {
      out.push_back(c.b);
      out.push_back(c.g);
      out.push_back(c.r);
      if (headerSize != 12) out.push_back(0);
    }
    out.insert(out.end(), pixels.begin(), pixels.end());
    // The file header's size and pixel offset, for tools that do use them.
    const auto size = static_cast<std::uint32_t>(out.size());
    const auto offset = static_cast<std::uint32_t>(out.size() - pixels.size());
    for (int i = 0; i < 4; ++i) {
      out[2 + i] = static_cast<std::uint8_t>(size >> (8 * i));
      out[10 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
    }
    return out;
  }

  void writeTo(const std::string& path) const {
    const auto b = bytes();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
};

inline void writeBytes(const std::string& path, const std::vector<std::uint8_t>& b) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A 24-bit bitmap, bottom row first, whose pixel (x, y) (y from the top) is colour(x, y).
template <class ColourFn>
BmpBuilder bmp24(std::int32_t width, std::int32_t height, ColourFn colour) {
  BmpBuilder b;
  b.width = width;
  b.height = height;
  b.bitCount = 24;
  const auto stride = b.stride();
  b.pixels.assign(stride * static_cast<std::size_t>(height), 0);
  for (std::int32_t y = 0; y < height; ++y) {
    auto* row = b.pixels.data() + static_cast<std::size_t>(height - 1 - y) * stride;
    for (std::int32_t x = 0; x < width; ++x) {
      const Rgb c = colour(x, y);
      row[3 * x] = c.b;
      row[3 * x + 1] = c.g;
      row[3 * x + 2] = c.r;
    }
  }
  return b;
}

}  // namespace kastelmo::test
