#pragma once

// Rows of any pixel format as 24-bit colours.

#include <array>
#include <cstdint>

#include "picture/PixelFormat.h"

namespace kastelmo {

// Turns rows of one format into blue, green, red bytes:
//  - indexed formats: the colour-table entry of each index (black beyond the table);
//  - 5-5-5 rows and 5-6-5 bit fields: each channel widened to 8 bits by bit
//    replication (contiguous masks of 1 to 8 bits);
//  - other bit fields: each channel taken through its mask and scaled to 8
//    bits as round(v × 255 / max), an empty mask giving 0;
//  - 24-bit: as stored; 32-bit and decoded rows: the fourth byte dropped.
class RowExpander {
 public:
  explicit RowExpander(const RowFormat& format);

  // Writes the |width| pixels of the stored row |src| as width × 3 bytes into |out|.
  void toBgr(const std::uint8_t* src, std::int32_t width, std::uint8_t* out) const;

 private:
  // One bit-field channel: its mask, where it starts and how it becomes 8 bits.
  struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint64_t max = 0;  // the mask's value range once shifted down
    int width = 0;
    bool replicateBits = false;

    Channel() = default;
    Channel(std::uint32_t m, bool replicateContiguous);
    std::uint8_t operator()(std::uint32_t pixel) const;
  };

  void expandBitFields(const std::uint8_t* src, std::int32_t width, std::uint8_t* out) const;

  PixelFormat format_;
  std::array<RgbQuad, 256> table_{};  // the colour table, padded with black
  Channel red_, green_, blue_;
};

// A 5-bit channel value widened to 8 bits by bit replication.
constexpr std::uint8_t widen5(std::uint32_t v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); }

}  // namespace kastelmo
