#pragma once

// Reading a picture's rows as 24-bit colours, whatever the picture's kind.

#include <cstdint>

#include "picture/Picture.h"

namespace kastelmo {

// Writes row |y| (counted from the top of the image) of |picture| as
// width × 3 bytes blue, green, red into |out|.
//  - 1-, 4-, 8-bit: the colour-table entry of each index (black beyond the table);
//  - 16-bit without bit fields (5-5-5) and 5-6-5 bit fields: each channel
//    widened to 8 bits by bit replication;
//  - other bit fields: each channel taken through its mask and scaled to 8
//    bits as round(v × 255 / max), an empty mask giving 0;
//  - 24-bit: as stored; 32-bit and device-dependent: the fourth byte dropped.
void expandRowBgr(const Picture& picture, std::int32_t y, std::uint8_t* out);

// 5- and 6-bit channel values widened to 8 bits by bit replication.
constexpr std::uint8_t widen5(std::uint32_t v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); }
constexpr std::uint8_t widen6(std::uint32_t v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); }

}  // namespace kastelmo
