#pragma once

// The main window's rules, without the window. Each handler takes what the
// user did (the path a dialog returned, the box's new check, the bar's new
// position) and changes the state, which the window only reads. An error ends
// the handler at once and leaves the steps it had done in place; the window
// shows the state and then reports the error.
//
// The conversion runs on another thread: beginConversion() locks the window
// and says what to convert, the caller runs it (runConversion), and
// finishConversion() takes its outcome on the window's thread. While it runs, every other handler
// leaves the state alone. A written file marks the completion box as due;
// the window shows it and then calls dismissCompletion().

#include <cstdint>
#include <exception>
#include <string>

#include "base/Progress.h"
#include "core/Conversion.h"
#include "core/MainWindowState.h"

namespace kastelmo {

// What one press of the convert button converts.
struct ConversionRequest {
  std::string source;
  std::string dest;
  ConversionOptions options;
};

// How the conversion ended: the bytes it wrote, or the error it ended with
// (Cancelled when it was stopped).
struct ConversionOutcome {
  std::exception_ptr error;
  std::int64_t writtenBytes = 0;
};

// Runs |request| (on the window's worker thread): its outcome, whatever the
// conversion throws. |progress| and |pool| as for convertBitmapToJpeg.
ConversionOutcome runConversion(const ConversionRequest& request, const RowProgress* progress = nullptr,
                                HelperThreads* pool = nullptr);

class MainWindowController {
 public:
  const MainWindowState& state() const noexcept { return state_; }

  // Window creation: flags cleared, reduction "なし", quality 100.
  void reset();
  // The source dialog closed and remembers |pickedPath| (empty until a first
  // OK): inspect that file and report it.
  void chooseSource(const std::string& pickedPath);
  // The destination dialog closed and remembers |pickedName|: take it with ".jpg" appended.
  void chooseDestination(const std::string& pickedName);
  // The convert button's first step: disables it, marks a conversion as
  // running and returns what to convert. Only while the button is enabled
  // (else std::logic_error).
  ConversionRequest beginConversion();
  // The running conversion ended: without an error it wrote the destination
  // (the result line from the bytes written, the completion box due, the
  // button still disabled); Cancelled when it was stopped (nothing else
  // changes, the button is enabled again); any other error is thrown again
  // here (the button stays disabled until the next pick). Only while a
  // conversion runs (else std::logic_error).
  void finishConversion(const ConversionOutcome& outcome);
  // The completion box was dismissed: the button is enabled again. Only while
  // the box is due (else std::logic_error).
  void dismissCompletion();
  // The grayscale box was clicked and is now |checked|.
  void setGrayscale(bool checked);
  // A scroll notification of the quality bar moving to |position| (clamped to 1..100).
  void setQuality(int position);
  // A colour reduction item was selected.
  void setReduction(Reduction reduction);

 private:
  void updateConvertEnabled();

  MainWindowState state_;
};

}  // namespace kastelmo
