#include "picture/ColorMatch.h"

#include <cstring>

#include "picture/Palette.h"

// The matching loops are built twice where the compiler can pick one at load
// time: for AVX2 (eight pixels a step) and for the baseline instruction set.
#if defined(__x86_64__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define KASTELMO_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef KASTELMO_VECTOR_CLONES
#define KASTELMO_VECTOR_CLONES
#endif

namespace kastelmo {

namespace {

// Pixels are matched in blocks of a fixed count, channel by channel, with
// no branches and no table lookups, so that the compiler turns each block
// into vector code.
constexpr std::size_t kBlock = 64;

inline int squared(int v) { return v * v; }

// Entries 0-7 ({0, 128}³), 8 (192 gray) and 0, 9-15 ({0, 255}³), a later
// group winning only when strictly nearer. |bestDistance| receives the
// winner's distance.
inline int nearestStandard16(int r, int g, int b, int& bestDistance) {
  // Nearest of 0 and 128 per channel; 64 lies halfway and takes 0.
  const int dr = r > 64, dg = g > 64, db = b > 64;
  int best = dr | (dg << 1) | (db << 2);
  bestDistance = squared(r - 128 * dr) + squared(g - 128 * dg) + squared(b - 128 * db);
  const int gray192 = squared(r - 192) + squared(g - 192) + squared(b - 192);
  best = gray192 < bestDistance ? 8 : best;
  bestDistance = gray192 < bestDistance ? gray192 : bestDistance;
  // Nearest of 0 and 255 per channel (no value lies halfway). The corner
  // with red, green, blue bits 1, 2, 4 is entry 8 + bits, black entry 0,
  // which cannot be strictly nearer than the first group's winner.
  const int br = r >= 128, bg = g >= 128, bb = b >= 128;
  const int bits = br | (bg << 1) | (bb << 2);
  const int bright = squared(r - 255 * br) + squared(g - 255 * bg) + squared(b - 255 * bb);
  best = bright < bestDistance ? 8 + bits : best;
  bestDistance = bright < bestDistance ? bright : bestDistance;
  return best;
}

inline int nearestHalftone(int r, int g, int b) {
  int bestDistance;
  int best = nearestStandard16(r, g, b, bestDistance);
  // The cube: nearest of 0, 51, ... 255 per channel, (v + 25) / 51 (the
  // halfway points 25.5, 76.5, ... fall between levels) computed as
  // (v + 25) × 1286 >> 16, exact for 0 ≤ v + 25 ≤ 280.
  const int lr = ((r + 25) * 1286) >> 16, lg = ((g + 25) * 1286) >> 16, lb = ((b + 25) * 1286) >> 16;
  const int cube = squared(r - 51 * lr) + squared(g - 51 * lg) + squared(b - 51 * lb);
  best = cube < bestDistance ? 16 + 36 * lr + 6 * lg + lb : best;
  bestDistance = cube < bestDistance ? cube : bestDistance;
  // The grays 8 + 10k: the distance to (v, v, v) is r² + g² + b² - 2vs + 3v²
  // with s = r + g + b, least for the v nearest s / 3; halfway (s = 39 + 30k)
  // the lower gray wins. So k = (s - 10) / 30 within 0 to 23, the division
  // computed as × 2185 >> 16, exact for 0 ≤ s - 10 ≤ 755.
  int s = r + g + b - 10;
  s = s < 0 ? 0 : s;
  int k = (s * 2185) >> 16;
  k = k > 23 ? 23 : k;
  const int v = 8 + 10 * k;
  const int gray = squared(r - v) + squared(g - v) + squared(b - v);
  return gray < bestDistance ? 232 + k : best;
}

struct TwoColours {
  int r0, g0, b0, r1, g1, b1;
};

// One block's channels, each in an array of its own: the form vector code reads.
struct Channels {
  std::int32_t r[kBlock], g[kBlock], b[kBlock];
  explicit Channels(const std::uint8_t* bgr) {
    for (std::size_t x = 0; x < kBlock; ++x) {
      b[x] = bgr[3 * x];
      g[x] = bgr[3 * x + 1];
      r[x] = bgr[3 * x + 2];
    }
  }
};

KASTELMO_VECTOR_CLONES void standard16Block(const std::uint8_t* bgr, std::uint8_t* indices,
                                            const TwoColours*) {
  const Channels c(bgr);
  for (std::size_t x = 0; x < kBlock; ++x) {
    int distance;
    indices[x] = static_cast<std::uint8_t>(nearestStandard16(c.r[x], c.g[x], c.b[x], distance));
  }
}

KASTELMO_VECTOR_CLONES void halftoneBlock(const std::uint8_t* bgr, std::uint8_t* indices, const TwoColours*) {
  const Channels c(bgr);
  for (std::size_t x = 0; x < kBlock; ++x) {
    indices[x] = static_cast<std::uint8_t>(nearestHalftone(c.r[x], c.g[x], c.b[x]));
  }
}

KASTELMO_VECTOR_CLONES void twoColourBlock(const std::uint8_t* bgr, std::uint8_t* indices,
                                           const TwoColours* two) {
  const Channels c(bgr);
  const TwoColours t = *two;
  for (std::size_t x = 0; x < kBlock; ++x) {
    const int d0 = squared(c.r[x] - t.r0) + squared(c.g[x] - t.g0) + squared(c.b[x] - t.b0);
    const int d1 = squared(c.r[x] - t.r1) + squared(c.g[x] - t.g1) + squared(c.b[x] - t.b1);
    indices[x] = d1 < d0 ? 1 : 0;  // a tie keeps entry 0
  }
}

using Block = void (*)(const std::uint8_t*, std::uint8_t*, const TwoColours*);

void matchInBlocks(Block block, const TwoColours* colours, const std::uint8_t* bgr, std::size_t count,
                   std::uint8_t* indices) {
  std::size_t x = 0;
  for (; x + kBlock <= count; x += kBlock) block(bgr + 3 * x, indices + x, colours);
  if (x == count) return;
  // The last few pixels go through a full block of their own.
  std::uint8_t in[3 * kBlock] = {};
  std::uint8_t out[kBlock];
  std::memcpy(in, bgr + 3 * x, 3 * (count - x));
  block(in, out, colours);
  std::memcpy(indices + x, out, count - x);
}

}  // namespace

ColorMatcher ColorMatcher::standard16() {
  return ColorMatcher(Kind::Standard16, {standard16Colors().begin(), standard16Colors().end()});
}

ColorMatcher ColorMatcher::halftone() {
  return ColorMatcher(Kind::Halftone, {halftonePalette().begin(), halftonePalette().end()});
}

ColorMatcher ColorMatcher::twoColours(const RgbQuad& first, const RgbQuad& second) {
  return ColorMatcher(Kind::Two, {first, second});
}

std::uint8_t ColorMatcher::nearest(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const {
  const std::uint8_t bgr[3] = {blue, green, red};
  std::uint8_t index;
  matchRow(bgr, 1, &index);
  return index;
}

void ColorMatcher::matchRow(const std::uint8_t* bgr, std::size_t count, std::uint8_t* indices) const {
  switch (kind_) {
    case Kind::Standard16:
      matchInBlocks(standard16Block, nullptr, bgr, count, indices);
      return;
    case Kind::Halftone:
      matchInBlocks(halftoneBlock, nullptr, bgr, count, indices);
      return;
    case Kind::Two: {
      const TwoColours colours{table_[0].red, table_[0].green, table_[0].blue,
                               table_[1].red, table_[1].green, table_[1].blue};
      matchInBlocks(twoColourBlock, &colours, bgr, count, indices);
      return;
    }
  }
}

}  // namespace kastelmo
