#pragma once

// Fast exact colour matching: the nearest entry of a colour table by squared
// Euclidean distance in red, green and blue, a tie going to the lowest index.
// Every answer equals nearestEntryBruteForce (picture/Palette.h).
//
// How: colour space is cut into cells. For a cell, an entry can only be the
// nearest (or tie with it) for some colour inside when its smallest distance
// to the cell is no larger than the smallest, over all entries, of the largest
// distance to the cell; every other entry is dropped. A pixel then searches
// only its cell's candidates, in index order, so ties still go to the lowest
// index. 512 coarse cells (32 levels a side) are worked out at construction;
// the 262144 fine cells (4 levels a side) are worked out from their coarse
// cell's candidates when a pixel first falls into them. Most fine cells of the
// fixed palettes keep a single candidate, which is stored in the cell itself.
//
// Memory: 1 MiB of cells plus the candidate lists (bounded at 4 MiB; a fine
// cell that would overflow them searches its coarse cell's list instead).

#include <cstdint>
#include <vector>

#include "picture/Picture.h"

namespace kastelmo {

class ColorMatcher {
 public:
  // |table| holds 1 to 256 entries (std::invalid_argument otherwise).
  explicit ColorMatcher(const std::vector<RgbQuad>& table);

  std::uint8_t nearest(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    if (size_ <= 2) return nearestOfTwo(red, green, blue);
    const std::uint32_t cell = (static_cast<std::uint32_t>(red >> 2) << 12) |
                               (static_cast<std::uint32_t>(green >> 2) << 6) | (blue >> 2);
    std::uint32_t word = cells_[cell];
    if (word == 0) word = fillCell(cell);
    if (word & kSingle) return static_cast<std::uint8_t>(word);
    return searchList(word, red, green, blue);
  }

  // Matches |count| pixels given as blue, green, red bytes; writes one index per pixel.
  void matchRow(const std::uint8_t* bgr, std::size_t count, std::uint8_t* indices);

 private:
  static constexpr std::uint32_t kSingle = 0x80000000u;
  static constexpr int kCountBits = 9;  // a list holds up to 256 candidates
  static constexpr std::size_t kMaxPool = std::size_t{1} << 22;

  std::uint8_t nearestOfTwo(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const {
    if (size_ == 1) return 0;
    return distance(1, red, green, blue) < distance(0, red, green, blue) ? 1 : 0;
  }
  int distance(int entry, int red, int green, int blue) const {
    const int dr = red - red_[entry];
    const int dg = green - green_[entry];
    const int db = blue - blue_[entry];
    return dr * dr + dg * dg + db * db;
  }
  std::uint8_t searchList(std::uint32_t word, std::uint8_t red, std::uint8_t green, std::uint8_t blue) const;
  std::uint32_t fillCell(std::uint32_t cell);
  // Candidates of the box [lo, hi] (inclusive, per channel red, green, blue)
  // among |from|, in the order given.
  void candidates(const std::uint8_t* from, std::size_t count, const int lo[3], const int hi[3],
                  std::vector<std::uint8_t>& out) const;
  std::uint32_t store(const std::vector<std::uint8_t>& list);

  int size_ = 0;
  int red_[256] = {};
  int green_[256] = {};
  int blue_[256] = {};
  std::uint32_t coarse_[512] = {};   // list words of the coarse cells
  std::vector<std::uint32_t> cells_;  // fine cells: 0 not yet known, else a single entry or a list word
  std::vector<std::uint8_t> pool_;    // candidate lists
  std::vector<std::uint8_t> scratch_;
};

}  // namespace kastelmo
