/*
 * Sorts a picture by the format its rows have now, so after setting the depth it is the conversion
 * that counts and not the file's own format. A second switch turns that category into what happens
 * to the palette flag. Neither function keeps state.
 */
#include "picture/DepthCategory.h"

namespace kastelmo {

DepthCategory depthCategory(const Picture& picture) {
  switch (picture.format().pixels) {
    case PixelFormat::Indexed1:
      return DepthCategory::Bit1;
    case PixelFormat::Indexed4:
      return DepthCategory::Bit4;
    case PixelFormat::Indexed8:
      return DepthCategory::Bit8;
    case PixelFormat::Rgb555:
      return DepthCategory::Bit15;
    // Only 5-6-5 bit fields are the 16-bit format; 5-5-5 bit fields are not 15-bit.
    case PixelFormat::BitFields565:
      return DepthCategory::Bit16;
    case PixelFormat::Bgr24:
      return DepthCategory::Bit24;
    case PixelFormat::Bgrx32:
      return DepthCategory::Bit32;
    case PixelFormat::BitFields16:
    case PixelFormat::BitFields32Bgrx:
    case PixelFormat::BitFields32:
      return DepthCategory::Custom;
    // Leaves the switch for the return below. With no default label here, a compiler that checks
    // enum switches can point out a format that has no case.
    case PixelFormat::Decoded32:
      break;
  }
  return DepthCategory::DeviceDependent;
}

PaletteFlag paletteFlagFor(DepthCategory category) {
  switch (category) {
    case DepthCategory::Bit1:
    case DepthCategory::Bit4:
    case DepthCategory::Bit8:
      return PaletteFlag::Set;
    case DepthCategory::Bit15:
    case DepthCategory::Bit16:
    case DepthCategory::Bit24:
    case DepthCategory::Bit32:
      return PaletteFlag::Clear;
    default:
      return PaletteFlag::Keep;
  }
}

}  // namespace kastelmo
