/*
 * Decides from bit count, compression and masks how a bitmap's pixels are stored and which format
 * its rows have, words the reason when a combination is refused, and computes the padded length of
 * a row. The refusal text asks the same decision first, so a newly accepted combination stops
 * being refused without a change there.
 */
#include "picture/PixelFormat.h"

#include <limits>

namespace kastelmo {

std::optional<StoredFormat> pixelFormatFor(std::uint16_t bitCount, std::uint32_t compression, const ColorMasks& masks) {
  const auto rows = [](PixelFormat format) { return StoredFormat{PixelStorage::Rows, format}; };
  switch (compression) {
    case kCompressionNone:
      switch (bitCount) {
        case 1:
          return rows(PixelFormat::Indexed1);
        case 4:
          return rows(PixelFormat::Indexed4);
        case 8:
          return rows(PixelFormat::Indexed8);
        case 16:
          return rows(PixelFormat::Rgb555);
        case 24:
          return rows(PixelFormat::Bgr24);
        case 32:
          return rows(PixelFormat::Bgrx32);
        default:
          return std::nullopt;
      }
    case kCompressionBitFields:
      // The green mask alone decides: 0x07E0 covers six bits, and other values give BitFields16.
      if (bitCount == 16) return rows(masks.green == 0x07E0 ? PixelFormat::BitFields565 : PixelFormat::BitFields16);
      if (bitCount == 32) {
        return rows(masks == ColorMasks{0x00FF0000, 0x0000FF00, 0x000000FF} ? PixelFormat::BitFields32Bgrx
                                                                            : PixelFormat::BitFields32);
      }
      return std::nullopt;
    case kCompressionRle8:
      // Run-length rows have no fixed place in the data, so they are described by their decoded
      // form, not as Indexed8.
      if (bitCount == 8) return StoredFormat{PixelStorage::RunLength8, PixelFormat::Decoded32};
      return std::nullopt;
    case kCompressionRle4:
      if (bitCount == 4) return StoredFormat{PixelStorage::RunLength4, PixelFormat::Decoded32};
      return std::nullopt;
    default:  // 4 and 5 are embedded JPEG and PNG data; nothing above 5 is defined
      return std::nullopt;
  }
}

std::string pixelFormatRefusal(std::uint16_t bitCount, std::uint32_t compression) {
  // Empty masks are enough here, because masks choose between formats but never cause a refusal.
  // An accepted combination gives an empty string.
  if (pixelFormatFor(bitCount, compression, {})) return {};
  const std::string bits = std::to_string(bitCount);
  switch (compression) {
    case kCompressionNone:
      return "bit count " + bits + " is not 1, 4, 8, 16, 24 or 32";
    case kCompressionBitFields:
      return "bit fields need bit count 16 or 32, not " + bits;
    case kCompressionRle8:
      return "8-bit run-length data need bit count 8, not " + bits;
    case kCompressionRle4:
      return "4-bit run-length data need bit count 4, not " + bits;
    case 4:
      return "compression 4 holds a JPEG image, which is not supported";
    case 5:
      return "compression 5 holds a PNG image, which is not supported";
    default:
      return "compression " + std::to_string(compression) + " is unknown, only 0 to 5 are defined";
  }
}

std::uint64_t rowBytes(std::uint64_t width, std::uint32_t bitCount) {
  // Keeps width * bitCount + 31 within 64 bits and gives 0 for a width beyond that. The zero test
  // comes first to keep the division defined.
  if (bitCount != 0 && width > (std::numeric_limits<std::uint64_t>::max() - 31) / bitCount) return 0;
  // Rounds the bits up to a multiple of 32, so a row fills whole 4-byte units: 10 pixels of 24
  // bits are 240, plus 31 is 271, cut to 256, which is 32 bytes.
  return ((width * bitCount + 31) & ~std::uint64_t{31}) / 8;
}

}  // namespace kastelmo
