#pragma once

// The main window's rules, without the window. Each handler takes what the
// user did (the path a dialog returned, the box's new check, the bar's new
// position) and changes the state, which the window only reads. An error ends
// the handler at once and leaves the steps it had done in place; the window
// shows the state and then reports the error.

#include <string>

#include "core/Dialogs.h"
#include "core/MainWindowState.h"

namespace kastelmo {

class MainWindowController {
 public:
  // |dialogs| shows the completion box; it must outlive the controller.
  explicit MainWindowController(Dialogs& dialogs) : dialogs_(dialogs) {}

  const MainWindowState& state() const noexcept { return state_; }

  // Window creation: flags cleared, reduction "なし", quality 100.
  void reset();
  // The source dialog closed and remembers |pickedPath| (empty until a first
  // OK): inspect that file and report it.
  void chooseSource(const std::string& pickedPath);
  // The destination dialog closed and remembers |pickedName|: take it with ".jpg" appended.
  void chooseDestination(const std::string& pickedName);
  // The convert button: the whole conversion run.
  void convert();
  // The grayscale box was clicked and is now |checked|.
  void setGrayscale(bool checked);
  // A scroll notification of the quality bar moving to |position| (clamped to 1..100).
  void setQuality(int position);
  // A colour reduction item was selected.
  void setReduction(Reduction reduction);

 private:
  void updateConvertEnabled();

  Dialogs& dialogs_;
  MainWindowState state_;
};

}  // namespace kastelmo
