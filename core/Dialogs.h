#pragma once

// What only the window toolkit can do: run the two file dialogs (the window
// does, then hands the returned path to the controller) and show the
// completion box (the window does, when the controller's state says it is
// due). The window implements it with real dialogs; tests with a fake.

#include <string>

namespace kastelmo {

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // Runs the source dialog modally and returns its remembered file name: the
  // full path last confirmed with OK (Cancel leaves it), empty until then.
  virtual std::string executeSourceDialog() = 0;

  // Makes |path| the source dialog's remembered file name, as if it had been
  // confirmed there (a file dropped on the window).
  virtual void rememberSource(const std::string& path) = 0;

  // Runs the destination dialog; returns its remembered file name likewise.
  virtual std::string executeDestDialog() = 0;

  // Shows the completion box with |text| and waits until it is dismissed.
  virtual void showCompletionBox(const std::string& text) = 0;
};

}  // namespace kastelmo
