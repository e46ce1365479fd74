#pragma once

// The depth category of a picture. The ordinals are shared with the colour
// reduction choices of the window (index 1 to 7 name the category with the
// same ordinal).

#include <string>

#include "picture/Picture.h"

namespace kastelmo {

enum class DepthCategory : int {
  DeviceDependent = 0,
  Bit1 = 1,
  Bit4 = 2,
  Bit8 = 3,
  Bit15 = 4,
  Bit16 = 5,
  Bit24 = 6,
  Bit32 = 7,
  Custom = 8,
};

// Classifies a picture; it has no side effects.
DepthCategory depthCategory(const Picture& picture);

// The source information text of a category, e.g. "24 ビットのビットマップファイルです".
std::string depthCategoryText(DepthCategory category);

// True for the palette categories (1, 4 and 8 bits), false for 15 to 32 bits,
// and no value for device-dependent and custom pictures, which leave the
// remembered palette flag as it was.
enum class PaletteFlag { Set, Clear, Keep };
PaletteFlag paletteFlagFor(DepthCategory category);

}  // namespace kastelmo
