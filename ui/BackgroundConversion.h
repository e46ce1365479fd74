#pragma once

// One conversion of the main window, run on a worker thread so that the
// window keeps answering while a big picture is converted. When it is still
// running after a short while, a progress box owned by the window shows the
// rows done and a cancel button, which asks the conversion to stop between
// rows. The outcome comes back on the window's thread through ended().

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <future>
#include <thread>

#include "core/MainWindowController.h"

class QTimer;
class QWidget;

namespace kastelmo {

class BackgroundConversion : public QObject {
  Q_OBJECT

 public:
  // How long a conversion runs before the progress box shows: a usual picture
  // is done well before, and nothing changes on the screen for it.
  static constexpr std::chrono::milliseconds kProgressDelay{500};

  // Starts converting |request| at once. |window| owns the progress box.
  BackgroundConversion(ConversionRequest request, QWidget* window);
  // Stops the conversion if it still runs and waits for the worker.
  ~BackgroundConversion() override;

  // Waits up to |time| for the worker; when it is done by then, ends at once
  // (ended() is emitted before this returns) and returns true. A usual
  // picture is converted within it, so the window never shows itself locked.
  bool endIfDoneWithin(std::chrono::milliseconds time);

  // Asks the conversion to stop, as the cancel button does, and waits for the
  // worker; ended() is not emitted after this.
  void stopAndWait();

  // The progress box while it is shown, else null.
  QProgressDialog* progressBox() const { return box_; }

 signals:
  // Once, on the window's thread, after the worker is done: the bytes
  // written, or Cancelled or the error.
  void ended(kastelmo::ConversionOutcome outcome);

 private:
  void showProgressBox();
  void updateProgressBox();
  void closeProgressBox();
  void finish(const ConversionOutcome& outcome);

  QWidget* window_;
  QTimer* timer_;
  QPointer<QProgressDialog> box_;
  bool finished_ = false;
  // Written by the worker after each row, read by the window's timer.
  std::atomic<std::int64_t> rowsDone_{0};
  std::atomic<std::int64_t> rowsTotal_{0};
  // Set by the worker as it ends, after it has stored the outcome.
  ConversionOutcome outcome_;
  std::promise<void> workerDone_;
  std::future<void> workerDoneSoon_ = workerDone_.get_future();
  // Last, so that it is stopped and joined before anything it uses goes.
  std::jthread worker_;
};

}  // namespace kastelmo
