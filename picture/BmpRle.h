#pragma once

// Run-length pixel data (8-bit and 4-bit run-length compression), decoded a
// row at a time without holding the picture.
//
// The data describe rows bottom row first; 4-bit data hold two indices per
// byte, high half first. Following the BMP format:
//  - a pair (n > 0, v) is a run of n pixels: v itself, or for 4 bits the two
//    halves of v in turn;
//  - (0, 0) ends the row, (0, 1) ends the picture, (0, 2, dx, dy) moves dx
//    right and dy up;
//  - (0, n >= 3) is followed by n indices stored as they are, padded to an
//    even number of bytes.
// Pixels the data skip are black, pixels beyond the row's end are dropped,
// indices beyond the colour table are black, and decoding stops where the
// data end.
//
// A first pass reads the codes once and notes where each row's pixels begin
// (its first run's position in the data and the column it starts at); a row
// is then decoded from there on demand. Memory: that index (16 bytes a row
// that has pixels) and a window of the data.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "picture/BitmapBytes.h"
#include "picture/BitmapLayout.h"

namespace kastelmo {

class RunLengthRows {
 public:
  // The data of the run-length bitmap |layout| describes, in |bytes|.
  RunLengthRows(std::shared_ptr<const BitmapBytes> bytes, const BitmapLayout& layout);

  // True when row |y| (counted from the picture's top) has pixels in the data.
  bool hasPixels(std::int32_t y);

  // Writes row |y| into |out| as blue, green, red, 0 (width × 4 bytes).
  void decodeRow(std::int32_t y, std::uint8_t* out);

  // Writes the pixels of row |y| at |columns| (ascending; repeats allowed),
  // in order, into |out| as blue, green, red, 0 each (columns.size() × 4
  // bytes). The row's codes are decoded once, whatever the columns.
  void decodeColumns(std::int32_t y, std::span<const std::int32_t> columns, std::uint8_t* out);

 private:
  // Where a row's pixels begin in the data.
  struct RowStart {
    std::uint32_t row;  // counted from the bottom row, as the data count them
    std::uint32_t column;
    std::uint64_t position;  // of the row's first run, from the start of the data
  };

  // Up to |n| bytes of the data at |pos| (n <= kWindowBytes, pos + n <= data size).
  const std::uint8_t* dataAt(std::uint64_t pos, std::size_t n);
  void loadWindow(std::uint64_t start);
  void buildIndex();
  void walkCodes();
  // The index entry of row |y| from the top, or nullptr when it has no pixels.
  const RowStart* find(std::int32_t y);
  template <class Put>
  void decode(const RowStart& start, Put&& put);

  static constexpr std::size_t kWindowBytes = std::size_t{64} << 10;

  std::shared_ptr<const BitmapBytes> bytes_;
  std::uint64_t dataOffset_;
  std::uint64_t dataSize_;
  std::int64_t width_;
  std::int64_t height_;
  bool rle4_;
  std::vector<RgbQuad> colorTable_;

  bool indexed_ = false;
  std::vector<RowStart> index_;
  std::vector<std::uint8_t> window_;
  std::uint64_t windowStart_ = 0;
  std::uint64_t windowEnd_ = 0;
};

}  // namespace kastelmo
