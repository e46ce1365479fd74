#pragma once

// The depth category of a picture: what kind of pixels it holds, as the
// source information line names it and a colour reduction targets it.

#include "picture/Picture.h"

namespace kastelmo {

enum class DepthCategory {
  DeviceDependent,  // decoded 32-bit rows (run-length pictures, the empty picture)
  Bit1,
  Bit4,
  Bit8,
  Bit15,
  Bit16,  // 5-6-5 bit fields only
  Bit24,
  Bit32,
  Custom,  // any other bit fields
};

// Classifies a picture; it has no side effects.
DepthCategory depthCategory(const Picture& picture);

// What a source of |category| does to the remembered palette flag: Set for
// the palette categories (1, 4 and 8 bits), Clear for 15 to 32 bits, Keep for
// device-dependent and custom pictures, which leave it as it was.
enum class PaletteFlag { Set, Clear, Keep };
PaletteFlag paletteFlagFor(DepthCategory category);

}  // namespace kastelmo
