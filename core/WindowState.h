#pragma once

// The main window's state as plain data: the three flags and the contents of
// the controls. The conversion reads the two paths back from the edit texts,
// so those texts are data, not only display.

#include <string>

namespace kastelmo {

namespace texts {
inline constexpr const char* kApplicationTitle = "Kastelmo";
inline constexpr const char* kSourcePrompt = "変換するビットマップファイルを選択してください";
inline constexpr const char* kDestPrompt = "変換先のファイル名を選択してください";
inline constexpr const char* kCompletion = "変換が完了しました";
inline constexpr const char* kJpegSuffix = ".jpg";
}  // namespace texts

// Colour reduction choices of RadioGroup1; index 1 to 7 names the depth
// category with the same ordinal.
inline constexpr int kReductionNone = 0;
inline constexpr int kReduction8Bit = 3;
inline constexpr int kReduction24Bit = 6;
inline constexpr int kReductionCount = 8;
inline constexpr const char* kReductionCaptions[kReductionCount] = {
    "なし", "1 ビット", "4 ビット", "8 ビット", "15 ビット", "16 ビット", "24 ビット", "32 ビット"};

inline constexpr int kQualityMin = 1;
inline constexpr int kQualityMax = 100;

struct WindowState {
  // Private flags of the window; all false when the window object is made.
  bool SourceSelected = false;
  bool DestSelected = false;
  bool LowBitSource = false;  // the last classified source was a palette picture

  std::string Edit1Text = texts::kSourcePrompt;  // source path
  std::string Edit2Text = texts::kDestPrompt;    // destination path
  std::string Label1Caption;                     // source information line
  std::string Label6Caption;                     // last result line
  std::string Label5Caption = "100";             // quality label
  int ScrollBar1Position = kQualityMax;          // quality, 1..100
  int RadioGroup1ItemIndex = -1;                 // none selected until window creation
  bool RadioGroup1Enabled = true;
  bool chkGrayScaleChecked = false;
  bool cmdConvertEnabled = false;

  friend bool operator==(const WindowState&, const WindowState&) = default;
};

}  // namespace kastelmo
