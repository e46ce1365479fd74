#pragma once

// The fixed colour tables of the colour reduction.

#include <array>
#include <cstdint>

#include "picture/BitmapHeader.h"

namespace kastelmo {

// The standard 16 colours, in table order.
const std::array<RgbQuad, 16>& standard16Colors();

// The 256-colour halftone palette: 0-15 the standard 16 colours, 16-231 the
// 6x6x6 cube (levels 0, 51, 102, 153, 204, 255; entry 16 + 36r + 6g + b),
// 232-255 the grays 8 + 10k.
const std::array<RgbQuad, 256>& halftonePalette();

}  // namespace kastelmo
