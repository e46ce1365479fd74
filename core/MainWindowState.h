#pragma once

// The main window's state as plain data: the three flags and what the
// controls show. The conversion reads the two paths back from it, so the
// paths are data, not only display.

#include <optional>
#include <string>

#include "core/Reduction.h"
#include "core/Texts.h"

namespace kastelmo {

inline constexpr int kQualityMin = 1;
inline constexpr int kQualityMax = 100;

struct MainWindowState {
  // All false when the window is made.
  bool sourceChosen = false;
  bool destChosen = false;
  bool lastSourceHadPalette = false;  // the last classified source was a palette picture

  std::string sourcePath = texts::kSourcePrompt;
  std::string destPath = texts::kDestPrompt;
  std::string sourceInfo;              // the source information line
  std::string resultLine;              // the last conversion's result line
  std::string qualityText = "100";     // the quality label
  int quality = kQualityMax;           // 1..100
  std::optional<Reduction> reduction;  // none chosen until the window is reset
  bool reductionEnabled = true;
  bool grayscale = false;
  bool convertEnabled = false;
  // A conversion runs: every control is locked and no other handler changes the state.
  bool converting = false;
  // A conversion has written its file: the window shows the completion box
  // over this state, then reports it dismissed (dismissCompletion).
  bool completionDue = false;

  friend bool operator==(const MainWindowState&, const MainWindowState&) = default;
};

}  // namespace kastelmo
