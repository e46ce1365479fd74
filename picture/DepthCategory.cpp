#include "picture/DepthCategory.h"

namespace kastelmo {

DepthCategory depthCategory(const Picture& picture) {
  if (picture.isDeviceDependent()) return DepthCategory::DeviceDependent;
  switch (picture.bitCount()) {
    case 1:
      return DepthCategory::Bit1;
    case 4:
      return DepthCategory::Bit4;
    case 8:
      return DepthCategory::Bit8;
    case 24:
      return DepthCategory::Bit24;
    case 16:
      if (picture.compression() == kCompressionNone) return DepthCategory::Bit15;
      // Only 5-6-5 bit fields are the 16-bit format; 5-5-5 bit fields are not 15-bit.
      if (picture.compression() == kCompressionBitFields && picture.masks().green == 0x07E0) {
        return DepthCategory::Bit16;
      }
      return DepthCategory::Custom;
    case 32:
      return picture.compression() == kCompressionNone ? DepthCategory::Bit32 : DepthCategory::Custom;
    default:
      return DepthCategory::Custom;
  }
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
