#pragma once

// The pixel formats rows come in. A bitmap's format is worked out once, from
// its bit count, compression and masks (pixelFormatFor); the depth category,
// the row expansion, the depth conversion and the encoder's input all go by
// it instead of looking at those fields again.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "picture/BitmapHeader.h"

namespace kastelmo {

enum class PixelFormat : std::uint8_t {
  Indexed1,         // colour-table indices, 8 pixels a byte, the leftmost in the high bit
  Indexed4,         // 2 pixels a byte, the leftmost in the high half
  Indexed8,         // one index a byte
  Rgb555,           // 16 bits without compression: 0RRRRRGG GGGBBBBB, little-endian
  BitFields565,     // 16-bit bit fields whose green mask is 0x07E0: the 16-bit format
  BitFields16,      // any other 16-bit bit fields
  Bgr24,            // blue, green, red
  Bgrx32,           // blue, green, red and an unused byte
  BitFields32Bgrx,  // 32-bit bit fields 0xFF0000, 0xFF00, 0xFF: laid out as Bgrx32
  BitFields32,      // any other 32-bit bit fields
  Decoded32,        // device-dependent rows: blue, green, red, 0 (decoded run-length data)
};

// Whether a format's bytes are plain colour rows an encoder can take as they
// are: blue-green-red, or blue-green-red and a byte to skip.
enum class ColourBytes : std::uint8_t { Other, Bgr, Bgrx };

struct PixelFormatTraits {
  std::uint8_t bitsPerPixel;
  ColourBytes colourBytes;
};

constexpr PixelFormatTraits traitsOf(PixelFormat format) {
  switch (format) {
    case PixelFormat::Indexed1:
      return {1, ColourBytes::Other};
    case PixelFormat::Indexed4:
      return {4, ColourBytes::Other};
    case PixelFormat::Indexed8:
      return {8, ColourBytes::Other};
    case PixelFormat::Rgb555:
    case PixelFormat::BitFields565:
    case PixelFormat::BitFields16:
      return {16, ColourBytes::Other};
    case PixelFormat::Bgr24:
      return {24, ColourBytes::Bgr};
    case PixelFormat::Bgrx32:
    case PixelFormat::BitFields32Bgrx:
    case PixelFormat::Decoded32:
      return {32, ColourBytes::Bgrx};
    case PixelFormat::BitFields32:
      return {32, ColourBytes::Other};
  }
  return {0, ColourBytes::Other};
}

// How a file holds its pixels: as stored rows, in the format they are read
// in, or as 8- or 4-bit run-length data, which are decoded into Decoded32 rows.
enum class PixelStorage : std::uint8_t { Rows, RunLength8, RunLength4 };

// A bitmap file's pixel format: how its pixels are stored and the format of
// the rows they are read as.
struct StoredFormat {
  PixelStorage storage = PixelStorage::Rows;
  PixelFormat rows = PixelFormat::Decoded32;
  friend bool operator==(const StoredFormat&, const StoredFormat&) = default;
};

// The format of a bitmap's pixels from its header fields, or nothing for a
// combination this program refuses. The bit count and compression must be
// those of the file; |masks| count only with bit fields. Nothing after this
// table needs the compression field: run-length data are a storage of their own.
std::optional<StoredFormat> pixelFormatFor(std::uint16_t bitCount, std::uint32_t compression, const ColorMasks& masks);

// Why pixelFormatFor gives nothing for |bitCount| and |compression|, in plain
// English ("bit count 7 is not 1, 4, 8, 16, 24 or 32"); empty when it gives
// a format (the masks never decide that).
std::string pixelFormatRefusal(std::uint16_t bitCount, std::uint32_t compression);

// Padded size in bytes of one stored row of |width| pixels at |bitCount|
// bits. Returns 0 on overflow of 64 bits (which no real width reaches).
std::uint64_t rowBytes(std::uint64_t width, std::uint32_t bitCount);

// What rows hold: their pixel format with the colour table and masks it
// refers to, and the size of the picture they make up.
struct RowFormat {
  PixelFormat pixels = PixelFormat::Decoded32;
  std::int32_t width = 0;
  std::int32_t height = 0;
  // The colour table: the indices' colours, or a table a true-colour file
  // carried (which a 1-bit reduction takes its two colours from).
  std::vector<RgbQuad> colorTable;
  ColorMasks masks;

  // Bytes of one row, padded to a multiple of 4.
  std::uint64_t rowBytes() const {
    return kastelmo::rowBytes(static_cast<std::uint64_t>(width), traitsOf(pixels).bitsPerPixel);
  }
};

}  // namespace kastelmo
