#pragma once

// Fast exact colour matching onto the colour tables of a reduction: the
// nearest entry by squared Euclidean distance in red, green and blue, a tie
// going to the lowest index: every answer equals that of comparing the colour
// with each entry in turn (the tests hold it to that, over millions of colours).
//
// The two fixed tables are matched through their structure instead of entry
// by entry, in the same few steps for every colour:
//  - entries 0-7 of the standard 16 colours are {0, 128}³ and entries 0 and
//    9-15 are {0, 255}³: in such a group the nearest entry is the nearest
//    level in each channel on its own, a tied channel taking 0 (the lower
//    index); entry 8 (192 gray) stands alone;
//  - the halftone cube (16-231) is nearest level per channel as well (its
//    levels 51 apart leave no ties);
//  - among the grays (232-255) the distance to (v, v, v) differs between
//    grays only by 3v² - 2v(r + g + b), so r + g + b picks the gray.
// The group winners are then compared in index order, a later group winning
// only when strictly nearer. Being the same arithmetic for every pixel, with
// no branches and no lookups, it runs as vector code: AVX2 code, 16 pixels a
// step, where the processor has it, else what the compiler makes of the
// plain C++.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "picture/BitmapHeader.h"

namespace kastelmo {

// The code a matcher runs: the fastest the processor has (the AVX2 code
// where it has AVX2), or the plain C++ code whatever the processor. Both give
// the same answers.
enum class MatchCode : std::uint8_t { Fastest, PlainCpp };

class ColorMatcher {
 public:
  // Matching onto standard16Colors() (4-bit) or halftonePalette() (8-bit).
  static ColorMatcher standard16(MatchCode code = MatchCode::Fastest);
  static ColorMatcher halftone(MatchCode code = MatchCode::Fastest);
  // Matching onto any two colours (1-bit).
  static ColorMatcher twoColours(const RgbQuad& first, const RgbQuad& second, MatchCode code = MatchCode::Fastest);

  // The table matched onto.
  const std::vector<RgbQuad>& table() const noexcept { return table_; }

  // Matches |count| pixels given as blue, green, red bytes; writes one index
  // per pixel.
  void matchRow(const std::uint8_t* bgr, std::size_t count, std::uint8_t* indices) const;

 private:
  enum class Kind { Standard16, Halftone, Two };
  ColorMatcher(Kind kind, std::vector<RgbQuad> table, MatchCode code);

  Kind kind_;
  std::vector<RgbQuad> table_;
  bool avx2_;
};

}  // namespace kastelmo
