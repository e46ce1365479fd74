#pragma once

// The brute-force colour matching rule the picture tests hold the fast
// matchers (picture/ColorMatch.h) and the colour reduction to.

#include <cstdint>
#include <vector>

#include "picture/BitmapHeader.h"

namespace kastelmo::test {

// Nearest entry of |table| by squared Euclidean distance in red, green and
// blue; on a tie the lowest index. Each entry is compared in turn.
inline int nearestEntryBruteForce(const std::vector<RgbQuad>& table, std::uint8_t red, std::uint8_t green,
                                  std::uint8_t blue) {
  int best = 0;
  int bestDistance = -1;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const int dr = red - table[i].red;
    const int dg = green - table[i].green;
    const int db = blue - table[i].blue;
    const int d = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || d < bestDistance) {  // strictly closer: a tie keeps the lower index
      best = static_cast<int>(i);
      bestDistance = d;
    }
  }
  return best;
}

}  // namespace kastelmo::test
