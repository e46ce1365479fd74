#include "picture/ColorMatch.h"

#include <algorithm>
#include <stdexcept>

namespace kastelmo {

namespace {

// Smallest and largest squared distance along one channel from |c| to the
// integer levels lo..hi.
int nearSquare(int c, int lo, int hi) {
  const int d = c < lo ? lo - c : (c > hi ? c - hi : 0);
  return d * d;
}
int farSquare(int c, int lo, int hi) {
  const int d = std::max(c - lo, hi - c);
  return d * d;
}

}  // namespace

ColorMatcher::ColorMatcher(const std::vector<RgbQuad>& table) {
  if (table.empty() || table.size() > 256) throw std::invalid_argument("ColorMatcher: 1 to 256 entries");
  size_ = static_cast<int>(table.size());
  for (int i = 0; i < size_; ++i) {
    red_[i] = table[i].red;
    green_[i] = table[i].green;
    blue_[i] = table[i].blue;
  }
  if (size_ <= 2) return;  // compared directly, no cells needed

  std::vector<std::uint8_t> all(static_cast<std::size_t>(size_));
  for (int i = 0; i < size_; ++i) all[i] = static_cast<std::uint8_t>(i);
  std::vector<std::uint8_t> list;
  for (int cell = 0; cell < 512; ++cell) {
    const int lo[3] = {(cell >> 6) * 32, ((cell >> 3) & 7) * 32, (cell & 7) * 32};
    const int hi[3] = {lo[0] + 31, lo[1] + 31, lo[2] + 31};
    candidates(all.data(), all.size(), lo, hi, list);
    // Coarse lists always go to the pool, even single ones: fine cells read them.
    coarse_[cell] = (static_cast<std::uint32_t>(pool_.size()) << kCountBits) | static_cast<std::uint32_t>(list.size());
    pool_.insert(pool_.end(), list.begin(), list.end());
  }
  cells_.assign(std::size_t{1} << 18, 0);
}

void ColorMatcher::candidates(const std::uint8_t* from, std::size_t count, const int lo[3], const int hi[3],
                              std::vector<std::uint8_t>& out) const {
  // Every colour of the box is at most |bound| away from some entry, so an
  // entry whose nearest point of the box is farther than that is never the
  // nearest there, and never ties with it either.
  int bound = -1;
  for (std::size_t k = 0; k < count; ++k) {
    const int e = from[k];
    const int far = farSquare(red_[e], lo[0], hi[0]) + farSquare(green_[e], lo[1], hi[1]) +
                    farSquare(blue_[e], lo[2], hi[2]);
    if (bound < 0 || far < bound) bound = far;
  }
  out.clear();
  for (std::size_t k = 0; k < count; ++k) {
    const int e = from[k];
    const int near = nearSquare(red_[e], lo[0], hi[0]) + nearSquare(green_[e], lo[1], hi[1]) +
                     nearSquare(blue_[e], lo[2], hi[2]);
    if (near <= bound) out.push_back(static_cast<std::uint8_t>(e));
  }
}

std::uint32_t ColorMatcher::store(const std::vector<std::uint8_t>& list) {
  if (list.size() == 1) return kSingle | list[0];
  const std::uint32_t word = (static_cast<std::uint32_t>(pool_.size()) << kCountBits) |
                             static_cast<std::uint32_t>(list.size());
  pool_.insert(pool_.end(), list.begin(), list.end());
  return word;
}

std::uint32_t ColorMatcher::fillCell(std::uint32_t cell) {
  const int r = static_cast<int>(cell >> 12), g = static_cast<int>((cell >> 6) & 63), b = static_cast<int>(cell & 63);
  const std::uint32_t coarseWord = coarse_[((r >> 3) << 6) | ((g >> 3) << 3) | (b >> 3)];
  const std::size_t coarseCount = coarseWord & ((1u << kCountBits) - 1);
  const int lo[3] = {r * 4, g * 4, b * 4};
  const int hi[3] = {lo[0] + 3, lo[1] + 3, lo[2] + 3};
  candidates(pool_.data() + (coarseWord >> kCountBits), coarseCount, lo, hi, scratch_);
  std::uint32_t word;
  if (scratch_.size() == 1) {
    word = kSingle | scratch_[0];
  } else if (scratch_.size() == coarseCount || pool_.size() + scratch_.size() > kMaxPool) {
    word = coarseWord;  // nothing gained by a list of its own, or the lists are full
  } else {
    word = store(scratch_);
  }
  cells_[cell] = word;
  return word;
}

std::uint8_t ColorMatcher::searchList(std::uint32_t word, std::uint8_t red, std::uint8_t green,
                                      std::uint8_t blue) const {
  const std::uint8_t* list = pool_.data() + (word >> kCountBits);
  const std::uint32_t count = word & ((1u << kCountBits) - 1);
  int best = list[0];
  int bestDistance = distance(best, red, green, blue);
  for (std::uint32_t k = 1; k < count; ++k) {
    const int d = distance(list[k], red, green, blue);
    if (d < bestDistance) {  // lists run in index order: a tie keeps the lower index
      bestDistance = d;
      best = list[k];
    }
  }
  return static_cast<std::uint8_t>(best);
}

void ColorMatcher::matchRow(const std::uint8_t* bgr, std::size_t count, std::uint8_t* indices) {
  // Neighbouring pixels are often equal; remember the last answer.
  std::uint32_t lastColour = 0xFFFFFFFFu;
  std::uint8_t lastIndex = 0;
  for (std::size_t x = 0; x < count; ++x, bgr += 3) {
    const std::uint32_t colour = bgr[0] | (static_cast<std::uint32_t>(bgr[1]) << 8) |
                                 (static_cast<std::uint32_t>(bgr[2]) << 16);
    if (colour != lastColour) {
      lastColour = colour;
      lastIndex = nearest(bgr[2], bgr[1], bgr[0]);
    }
    indices[x] = lastIndex;
  }
}

}  // namespace kastelmo
