#pragma once

// Setting a picture's depth: the colour reduction of a conversion run.

#include "picture/DepthCategory.h"
#include "picture/Picture.h"

namespace kastelmo {

// Changes |picture| in place to the |target| category (Bit1 … Bit32). When
// the picture already is in that category nothing changes, its pixels and
// colour table included; the empty picture (device-dependent, 0 by 0) stays
// as it is too. Otherwise it becomes a new device-independent picture of the
// same size, bottom row first, in the target's format (40-byte header, planes
// 1, colours used 0, image size the real size, resolutions 0):
//  - 1-bit: two colours, the first two entries of the picture's colour table
//    (reserved bytes 0; a table of one entry is completed with black), or
//    black and white for a device-dependent picture or one without a table;
//  - 4-bit: the standard 16 colours; 8-bit: the halftone palette;
//    each pixel the nearest entry (see ColorMatcher), no dithering;
//  - 15-bit: 16 bits, no compression, 5-5-5, top bit 0; 16-bit: bit fields
//    0xF800, 0x07E0, 0x001F; channels cut by dropping their low bits;
//  - 24-bit; 32-bit with a fourth byte of 0.
// Errors, the picture then left as it was: EOutOfResources when the new
// picture's memory (or a row buffer) cannot be had; EInvalidGraphic when the
// source's pixels cannot be read (a bit count other than 1, 4, 8, 16, 24 and
// 32, or 16 or 32 bits with a compression other than none and bit fields).
// A target outside Bit1 … Bit32 is a programming error: std::invalid_argument.
void setDepth(Picture& picture, DepthCategory target);

}  // namespace kastelmo
