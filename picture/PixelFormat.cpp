#include "picture/PixelFormat.h"

#include <limits>

namespace kastelmo {

std::optional<PixelFormat> pixelFormatFor(std::uint16_t bitCount, std::uint32_t compression, const ColorMasks& masks) {
  switch (compression) {
    case kCompressionNone:
      switch (bitCount) {
        case 1:
          return PixelFormat::Indexed1;
        case 4:
          return PixelFormat::Indexed4;
        case 8:
          return PixelFormat::Indexed8;
        case 16:
          return PixelFormat::Rgb555;
        case 24:
          return PixelFormat::Bgr24;
        case 32:
          return PixelFormat::Bgrx32;
        default:
          return std::nullopt;
      }
    case kCompressionBitFields:
      if (bitCount == 16) return masks.green == 0x07E0 ? PixelFormat::BitFields565 : PixelFormat::BitFields16;
      if (bitCount == 32) {
        return masks == ColorMasks{0x00FF0000, 0x0000FF00, 0x000000FF} ? PixelFormat::BitFields32Bgrx
                                                                       : PixelFormat::BitFields32;
      }
      return std::nullopt;
    case kCompressionRle8:
      if (bitCount == 8) return PixelFormat::Decoded32;
      return std::nullopt;
    case kCompressionRle4:
      if (bitCount == 4) return PixelFormat::Decoded32;
      return std::nullopt;
    default:  // 4 and 5 are embedded JPEG and PNG data; nothing above 5 is defined
      return std::nullopt;
  }
}

std::uint64_t rowBytes(std::uint64_t width, std::uint32_t bitCount) {
  if (bitCount != 0 && width > (std::numeric_limits<std::uint64_t>::max() - 31) / bitCount) return 0;
  return ((width * bitCount + 31) & ~std::uint64_t{31}) / 8;
}

}  // namespace kastelmo
