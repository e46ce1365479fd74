#include "picture/ColorMatch.h"

#include <cstring>

#include "picture/Palette.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KASTELMO_X86 1
#endif

namespace kastelmo {

namespace {

// Pixels are matched in blocks of a fixed count, channel by channel, with the
// same arithmetic for every pixel and no lookups, so that it runs as vector
// code: the compiler's (plain C++, any processor) or the AVX2 code below (16
// pixels a step), chosen once by what the processor has unless the plain
// C++ is asked for. Both follow these rules; the tests hold each of them to
// the brute-force rule.
constexpr std::size_t kBlock = 64;

// One block's channels, each in an array of its own: the form vector code reads.
template <class T>
struct Channels {
  T r[kBlock], g[kBlock], b[kBlock];
  explicit Channels(const std::uint8_t* bgr) {
    for (std::size_t x = 0; x < kBlock; ++x) {
      b[x] = bgr[3 * x];
      g[x] = bgr[3 * x + 1];
      r[x] = bgr[3 * x + 2];
    }
  }
};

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
  // with red, green, blue bits 1, 2, 4 is entry 8 + bits; black (bits 0) is
  // in the first group too, so it never is strictly nearer here.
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

// Entry 1 when strictly nearer (a tie keeps entry 0): |p - c1|² < |p - c0|²,
// that is 2 p · (c1 - c0) > |c1|² - |c0|², one dot product a pixel. Always
// inlined, so that the AVX2 form below gets vector code of its own.
struct TwoColourTest {
  int wr, wg, wb, threshold;
  explicit TwoColourTest(const TwoColours& t)
      : wr(2 * (t.r1 - t.r0)),
        wg(2 * (t.g1 - t.g0)),
        wb(2 * (t.b1 - t.b0)),
        threshold(squared(t.r1) + squared(t.g1) + squared(t.b1) - squared(t.r0) - squared(t.g0) -
                  squared(t.b0)) {}
};

[[gnu::always_inline]] inline void twoColourLoop(const std::uint8_t* bgr, std::uint8_t* indices,
                                                 const TwoColours& t) {
  const Channels<std::int32_t> c(bgr);
  const TwoColourTest test(t);
  for (std::size_t x = 0; x < kBlock; ++x) {
    indices[x] = c.r[x] * test.wr + c.g[x] * test.wg + c.b[x] * test.wb > test.threshold ? 1 : 0;
  }
}

void standard16Block(const std::uint8_t* bgr, std::uint8_t* indices, const TwoColours&) {
  const Channels<std::int32_t> c(bgr);
  for (std::size_t x = 0; x < kBlock; ++x) {
    int distance;
    indices[x] = static_cast<std::uint8_t>(nearestStandard16(c.r[x], c.g[x], c.b[x], distance));
  }
}
void halftoneBlock(const std::uint8_t* bgr, std::uint8_t* indices, const TwoColours&) {
  const Channels<std::int32_t> c(bgr);
  for (std::size_t x = 0; x < kBlock; ++x) {
    indices[x] = static_cast<std::uint8_t>(nearestHalftone(c.r[x], c.g[x], c.b[x]));
  }
}
void twoColourBlock(const std::uint8_t* bgr, std::uint8_t* indices, const TwoColours& t) {
  twoColourLoop(bgr, indices, t);
}

#ifdef KASTELMO_X86
// The AVX2 forms, 16 pixels a step in 16-bit lanes. A squared channel
// difference (at most 255²) is exact in 16 bits; the sum of three is taken
// with saturation at 65535, which changes no comparison that matters: every
// colour lies within 3 × 127² of a {0, 255}³ corner and within 3 × 25² of a
// cube entry, so the nearest entry is always less than 65535 away, and a
// distance that saturated stays above it.
#define KASTELMO_AVX2 __attribute__((target("avx2")))

KASTELMO_AVX2 inline __m256i squaredDistance(__m256i r, __m256i g, __m256i b, __m256i vr, __m256i vg,
                                             __m256i vb) {
  const __m256i dr = _mm256_sub_epi16(r, vr), dg = _mm256_sub_epi16(g, vg), db = _mm256_sub_epi16(b, vb);
  return _mm256_adds_epu16(_mm256_adds_epu16(_mm256_mullo_epi16(dr, dr), _mm256_mullo_epi16(dg, dg)),
                           _mm256_mullo_epi16(db, db));
}

// Takes |index| and |distance| where |distance| is strictly less than |bestDistance|.
KASTELMO_AVX2 inline void takeIfNearer(__m256i index, __m256i distance, __m256i& best,
                                       __m256i& bestDistance) {
  const __m256i notNearer = _mm256_cmpeq_epi16(_mm256_max_epu16(distance, bestDistance), distance);
  best = _mm256_blendv_epi8(index, best, notNearer);
  bestDistance = _mm256_min_epu16(distance, bestDistance);
}

KASTELMO_AVX2 inline __m256i standard16Avx2(__m256i r, __m256i g, __m256i b, __m256i& bestDistance) {
  const __m256i one = _mm256_set1_epi16(1), two = _mm256_set1_epi16(2), four = _mm256_set1_epi16(4);
  // {0, 128}³: channels above 64 take 128.
  const __m256i c64 = _mm256_set1_epi16(64), c128 = _mm256_set1_epi16(128);
  const __m256i dr = _mm256_cmpgt_epi16(r, c64), dg = _mm256_cmpgt_epi16(g, c64),
                db = _mm256_cmpgt_epi16(b, c64);
  __m256i best = _mm256_or_si256(_mm256_and_si256(dr, one),
                                 _mm256_or_si256(_mm256_and_si256(dg, two), _mm256_and_si256(db, four)));
  bestDistance = squaredDistance(r, g, b, _mm256_and_si256(dr, c128), _mm256_and_si256(dg, c128),
                                 _mm256_and_si256(db, c128));
  const __m256i c192 = _mm256_set1_epi16(192);
  takeIfNearer(_mm256_set1_epi16(8), squaredDistance(r, g, b, c192, c192, c192), best, bestDistance);
  // {0, 255}³: channels above 127 take 255; entry 8 + bits.
  const __m256i c127 = _mm256_set1_epi16(127), c255 = _mm256_set1_epi16(255);
  const __m256i br = _mm256_cmpgt_epi16(r, c127), bg = _mm256_cmpgt_epi16(g, c127),
                bb = _mm256_cmpgt_epi16(b, c127);
  const __m256i bits = _mm256_or_si256(
      _mm256_and_si256(br, one), _mm256_or_si256(_mm256_and_si256(bg, two), _mm256_and_si256(bb, four)));
  takeIfNearer(_mm256_add_epi16(bits, _mm256_set1_epi16(8)),
               squaredDistance(r, g, b, _mm256_and_si256(br, c255), _mm256_and_si256(bg, c255),
                               _mm256_and_si256(bb, c255)),
               best, bestDistance);
  return best;
}

KASTELMO_AVX2 inline __m256i halftoneAvx2(__m256i r, __m256i g, __m256i b) {
  __m256i bestDistance;
  __m256i best = standard16Avx2(r, g, b, bestDistance);
  // The cube: level (v + 25) × 1286 >> 16, the high half of a 16-bit product.
  const __m256i c25 = _mm256_set1_epi16(25), c1286 = _mm256_set1_epi16(1286), c51 = _mm256_set1_epi16(51);
  const __m256i lr = _mm256_mulhi_epu16(_mm256_add_epi16(r, c25), c1286);
  const __m256i lg = _mm256_mulhi_epu16(_mm256_add_epi16(g, c25), c1286);
  const __m256i lb = _mm256_mulhi_epu16(_mm256_add_epi16(b, c25), c1286);
  const __m256i cubeIndex = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(lr, _mm256_set1_epi16(36)),
                                                              _mm256_mullo_epi16(lg, _mm256_set1_epi16(6))),
                                             _mm256_add_epi16(lb, _mm256_set1_epi16(16)));
  takeIfNearer(cubeIndex,
               squaredDistance(r, g, b, _mm256_mullo_epi16(lr, c51), _mm256_mullo_epi16(lg, c51),
                               _mm256_mullo_epi16(lb, c51)),
               best, bestDistance);
  // The grays: k = min((max(s - 10, 0)) × 2185 >> 16, 23).
  const __m256i s = _mm256_subs_epu16(_mm256_add_epi16(_mm256_add_epi16(r, g), b), _mm256_set1_epi16(10));
  const __m256i k = _mm256_min_epu16(_mm256_mulhi_epu16(s, _mm256_set1_epi16(2185)), _mm256_set1_epi16(23));
  const __m256i v = _mm256_add_epi16(_mm256_mullo_epi16(k, _mm256_set1_epi16(10)), _mm256_set1_epi16(8));
  takeIfNearer(_mm256_add_epi16(k, _mm256_set1_epi16(232)), squaredDistance(r, g, b, v, v, v), best,
               bestDistance);
  return best;
}

template <bool kHalftone>
KASTELMO_AVX2 inline void avx2Block(const std::uint8_t* bgr, std::uint8_t* indices) {
  const Channels<std::uint16_t> c(bgr);
  for (std::size_t x = 0; x < kBlock; x += 16) {
    const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.r + x));
    const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.g + x));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.b + x));
    __m256i distance;
    const __m256i best = kHalftone ? halftoneAvx2(r, g, b) : standard16Avx2(r, g, b, distance);
    const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(best), _mm256_extracti128_si256(best, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(indices + x), bytes);
  }
}

KASTELMO_AVX2 void standard16BlockAvx2(const std::uint8_t* bgr, std::uint8_t* indices, const TwoColours&) {
  avx2Block<false>(bgr, indices);
}
KASTELMO_AVX2 void halftoneBlockAvx2(const std::uint8_t* bgr, std::uint8_t* indices, const TwoColours&) {
  avx2Block<true>(bgr, indices);
}
// Two colours need distances beyond 16 bits: the plain loop, compiled for AVX2.
KASTELMO_AVX2 void twoColourBlockAvx2(const std::uint8_t* bgr, std::uint8_t* indices, const TwoColours& t) {
  twoColourLoop(bgr, indices, t);
}

bool haveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
#else
bool haveAvx2() { return false; }
#endif

using Block = void (*)(const std::uint8_t*, std::uint8_t*, const TwoColours&);

void matchInBlocks(Block block, const TwoColours& colours, const std::uint8_t* bgr, std::size_t count,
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

ColorMatcher::ColorMatcher(Kind kind, std::vector<RgbQuad> table, MatchCode code)
    : kind_(kind), table_(std::move(table)), avx2_(code == MatchCode::Fastest && haveAvx2()) {}

ColorMatcher ColorMatcher::standard16(MatchCode code) {
  return ColorMatcher(Kind::Standard16, {standard16Colors().begin(), standard16Colors().end()}, code);
}

ColorMatcher ColorMatcher::halftone(MatchCode code) {
  return ColorMatcher(Kind::Halftone, {halftonePalette().begin(), halftonePalette().end()}, code);
}

ColorMatcher ColorMatcher::twoColours(const RgbQuad& first, const RgbQuad& second, MatchCode code) {
  return ColorMatcher(Kind::Two, {first, second}, code);
}

void ColorMatcher::matchRow(const std::uint8_t* bgr, std::size_t count, std::uint8_t* indices) const {
  Block block = nullptr;
  TwoColours colours{};
  switch (kind_) {
    case Kind::Standard16:
      block = standard16Block;
      break;
    case Kind::Halftone:
      block = halftoneBlock;
      break;
    case Kind::Two:
      block = twoColourBlock;
      colours = {table_[0].red, table_[0].green, table_[0].blue,
                 table_[1].red, table_[1].green, table_[1].blue};
      break;
  }
#ifdef KASTELMO_X86
  if (avx2_) {
    block = kind_ == Kind::Standard16 ? standard16BlockAvx2
            : kind_ == Kind::Halftone ? halftoneBlockAvx2
                                      : twoColourBlockAvx2;
  }
#endif
  matchInBlocks(block, colours, bgr, count, indices);
}

}  // namespace kastelmo
