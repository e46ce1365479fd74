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
// Where a row's codes begin is known only by reading every code before them.
// One pass over the codes (index(), or the first row asked for) notes where
// some rows begin: a checkpoint at the first row that begins at least
// spacing bytes of data after the one before (4 KiB, more for data past
// 1 GiB, so that there are at most 2^18 of them: 4 MiB). A row is found from
// the checkpoint before it, by walking the codes that follow, which are at
// most spacing bytes; the rows that begin there are kept until a row of
// another stretch is asked for, so reading the rows in order walks each code
// once more. Memory: the checkpoints (16 bytes each, a checkpoint for every
// 4 KiB of data or more), one stretch's rows (at most spacing / 2 of them)
// and a 64 KiB window of the data, whatever the rows and the data hold.
//
// A row's codes are decoded only as far as pixels are wanted: up to the row's
// end, or the last column asked for. A run that lies wholly outside the
// columns asked for costs its code, not its pixels.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "picture/BitmapBytes.h"
#include "picture/BitmapLayout.h"

namespace kastelmo {

class RunLengthRows {
 public:
  // The data of the run-length bitmap |layout| describes, in |bytes|.
  // Nothing is read before the first row is asked for, or index().
  RunLengthRows(std::shared_ptr<const BitmapBytes> bytes, const BitmapLayout& layout);

  // Makes the pass over the codes now, if it has not been made. It stops
  // when |stop| is requested, making none, and then returns false. Errors:
  // EReadError, EOutOfResources; each later row raises the same error.
  bool index(std::stop_token stop = {});

  // The bytes of data the pass over the codes reads (0 once it is made).
  std::uint64_t indexingBytes() const noexcept { return indexed_ ? 0 : dataSize_; }

  // Writes row |y| (counted from the picture's top) into |out| as blue,
  // green, red, 0 (width × 4 bytes) and returns true; or returns false,
  // writing nothing, when the data put no pixel on the row (it is black).
  bool decodeRow(std::int32_t y, std::uint8_t* out);

  // Writes the pixels of row |y| at |columns| (ascending; repeats allowed),
  // in order, into |out| as blue, green, red, 0 each (columns.size() × 4
  // bytes). The row's codes are read up to the last column.
  void decodeColumns(std::int32_t y, std::span<const std::int32_t> columns, std::uint8_t* out);

 private:
  // A place in the codes: the start of the code at |position| in the data,
  // where the next pixel goes to |column| of |row| (counted from the bottom
  // row, as the data count them).
  struct Place {
    std::uint32_t row;
    std::uint32_t column;
    std::uint64_t position;
  };

  // Up to |n| bytes of the data at |pos| (n <= kWindowBytes, pos + n <= data size).
  const std::uint8_t* dataAt(std::uint64_t pos, std::size_t n) {
    if (pos < windowStart_ || pos + n > windowEnd_) loadWindow(pos);
    return window_.data() + (pos - windowStart_);
  }
  void loadWindow(std::uint64_t start);
  // Holds the data from |begin| to |end| in the window, with what lies before
  // them rather than after (rows are mostly asked for top row first, going
  // back through the data), when they fit in it.
  void holdInWindow(std::uint64_t begin, std::uint64_t end);

  // Walks the codes from |from| up to |until| (or the picture's end), and
  // hands each place where a row other than |started| begins to |found|.
  // Returns false when |stop| came first.
  template <class Found>
  bool walk(Place from, std::int64_t started, std::uint64_t until, const std::stop_token& stop, Found&& found);
  void makeIndex(const std::stop_token& stop);
  // Where row |y| from the top begins, or nothing when it has no pixels.
  std::optional<Place> find(std::int32_t y);
  template <class Sink>
  void decode(const Place& start, Sink& sink);

  static constexpr std::size_t kWindowBytes = std::size_t{64} << 10;
  static constexpr std::uint64_t kLeastSpacing = 4096;
  static constexpr std::uint64_t kMostCheckpoints = std::uint64_t{1} << 18;

  std::shared_ptr<const BitmapBytes> bytes_;
  std::uint64_t dataOffset_;
  std::uint64_t dataSize_;
  std::int64_t width_;
  std::int64_t height_;
  bool rle4_;
  std::vector<RgbQuad> colorTable_;

  bool indexed_ = false;
  std::exception_ptr indexError_;  // what the pass over the codes raised
  std::uint64_t spacing_;
  std::vector<Place> checkpoints_;
  // The rows that begin after checkpoint |stretch_| and before the next one.
  std::size_t stretch_ = SIZE_MAX;
  std::vector<Place> stretchRows_;

  std::vector<std::uint8_t> window_;
  std::uint64_t windowStart_ = 0;
  std::uint64_t windowEnd_ = 0;
};

}  // namespace kastelmo
