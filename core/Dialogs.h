#pragma once

// What only the window toolkit can do for the handlers: run the two file
// dialogs and show the completion box. The window implements it with real
// dialogs; tests and the command line with fakes.

#include <string>

namespace kastelmo {

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // Runs the source dialog modally and returns its remembered file name: the
  // full path last confirmed with OK (Cancel leaves it), empty until then.
  virtual std::string executeSourceDialog() = 0;

  // Runs the destination dialog; returns its remembered file name likewise.
  virtual std::string executeDestDialog() = 0;

  // Shows the completion box with |text| and waits until it is dismissed.
  virtual void showCompletionBox(const std::string& text) = 0;
};

}  // namespace kastelmo
