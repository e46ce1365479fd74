#pragma once

// Decoding the run-length pixel data of a bitmap (8-bit and 4-bit run-length
// compression) into a 32-bit picture.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/Picture.h"

namespace kastelmo {

// Decodes |size| bytes of run-length data into |picture|, a device-dependent
// picture of the bitmap's size whose pixels are all black. The data describe
// rows bottom row first; |rle4| selects 4-bit indices (two per byte, high
// half first) instead of 8-bit ones. Following the BMP format:
//  - a pair (n > 0, v) is a run of n pixels: v itself, or for 4 bits the two
//    halves of v in turn;
//  - (0, 0) ends the row, (0, 1) ends the picture, (0, 2, dx, dy) moves dx
//    right and dy up;
//  - (0, n >= 3) is followed by n indices stored as they are, padded to an
//    even number of bytes.
// Pixels the data skip stay black, pixels beyond the row's end are dropped,
// indices beyond |colorTable| are black, and decoding stops where the data
// end. Each pair is read once, so the work is bounded by the data.
void decodeRle(const std::uint8_t* data, std::size_t size, bool rle4, const std::vector<RgbQuad>& colorTable,
               Picture& picture);

}  // namespace kastelmo
