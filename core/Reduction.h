#pragma once

// The colour reduction a conversion applies before encoding: one table that
// gives each choice its caption in the window, its word on the command line
// and the depth category it converts the picture to.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "core/Texts.h"
#include "picture/DepthCategory.h"

namespace kastelmo {

enum class Reduction { None, Bit1, Bit4, Bit8, Bit15, Bit16, Bit24, Bit32 };

struct ReductionChoice {
  Reduction reduction;
  const char* caption;                  // the window's radio item
  std::string_view word;                // kastelmo-convert --reduce WORD
  std::optional<DepthCategory> target;  // none: the picture keeps its depth
};

// In the order the window lists them (column by column) and the command line's help names them.
inline constexpr std::array<ReductionChoice, 8> kReductions{{
    {Reduction::None, texts::kReductionNone, "none", std::nullopt},
    {Reduction::Bit1, texts::kReduction1Bit, "1", DepthCategory::Bit1},
    {Reduction::Bit4, texts::kReduction4Bit, "4", DepthCategory::Bit4},
    {Reduction::Bit8, texts::kReduction8Bit, "8", DepthCategory::Bit8},
    {Reduction::Bit15, texts::kReduction15Bit, "15", DepthCategory::Bit15},
    {Reduction::Bit16, texts::kReduction16Bit, "16", DepthCategory::Bit16},
    {Reduction::Bit24, texts::kReduction24Bit, "24", DepthCategory::Bit24},
    {Reduction::Bit32, texts::kReduction32Bit, "32", DepthCategory::Bit32},
}};

// A choice's place in kReductions (the window's item index), and back.
constexpr std::size_t reductionPosition(Reduction reduction) {
  for (std::size_t i = 0; i < kReductions.size(); ++i) {
    if (kReductions[i].reduction == reduction) return i;
  }
  return 0;
}
constexpr const ReductionChoice& reductionChoice(Reduction reduction) {
  return kReductions[reductionPosition(reduction)];
}

// The choice a command-line word names, if any.
constexpr std::optional<Reduction> reductionForWord(std::string_view word) {
  for (const auto& choice : kReductions) {
    if (choice.word == word) return choice.reduction;
  }
  return std::nullopt;
}

// With grayscale on, the reduction follows the last source's palette flag:
// 8 bits after a palette source (1, 4 or 8 bits), else 24 bits.
constexpr Reduction grayscaleReduction(bool sourceHadPalette) {
  return sourceHadPalette ? Reduction::Bit8 : Reduction::Bit24;
}

}  // namespace kastelmo
