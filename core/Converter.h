#pragma once

// The main window's handlers, without the window: each changes the
// WindowState and uses Dialogs for what only the toolkit can show. An error
// ends the handler at once and leaves the steps it had done in place; the
// caller shows the state and then reports the error.

#include "core/Dialogs.h"
#include "core/WindowState.h"

namespace kastelmo {

class Converter {
 public:
  explicit Converter(Dialogs& dialogs) : dialogs_(dialogs) {}

  WindowState& state() noexcept { return state_; }
  const WindowState& state() const noexcept { return state_; }

  // Window creation: flags cleared, reduction "なし", quality 100.
  void FormCreate();
  // The source "..." button: pick, inspect and report the source.
  void Button1Click();
  // The destination "..." button: take the name with ".jpg" appended.
  void Button2Click();
  // The convert button: the whole conversion run.
  void cmdConvertClick();
  // The grayscale box was clicked; chkGrayScaleChecked already holds its new state.
  void chkGrayScaleClick();
  // A scroll notification of the quality bar moving it to |position| (clamped to 1..100).
  void ScrollBar1Scroll(int position);

 private:
  void enableRule();

  Dialogs& dialogs_;
  WindowState state_;
};

}  // namespace kastelmo
