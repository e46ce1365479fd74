#pragma once

// The progress line of a batch on standard error: one line rewritten in place
// ("37/64  41.2 MB/s  0:03 left  scans/p037.bmp"), kept fresh twice a
// second from the batch's own figures (those the batch window shows), ending
// with the total line.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "cli/CoreCalls.h"

namespace kastelmo::cli {

class ProgressLine {
 public:
  // The figures |figures| gives (those of a Batch, which must outlive the
  // line). The width of standard
  // error's terminal bounds the line. While more files may come (a list still
  // being read) the count so far is followed by "+" ("37/64+").
  using Figures = std::function<batch::ProgressFigures()>;
  explicit ProgressLine(Figures figures);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // A job started on |source|; a job ended. Called by the batch's workers:
  // they draw the line only when no other thread is writing, so that a
  // terminal that stops taking output (on hold, say) stops no more than the
  // one worker writing to it.
  void started(const std::string& source);
  void finished();

  // Runs |write| (which prints whole lines) with the progress line taken off
  // the screen, then draws it again below.
  void above(const std::function<void()>& write);

  // Replaces the line by the total line.
  void finish();

 private:
  std::string runningText() const;
  std::string totalText() const;
  void draw();
  void drawUnlessWriting();

  const Figures figures_;

  std::mutex mutex_;  // held while writing
  bool finished_ = false;
  mutable std::mutex nameMutex_;
  std::string current_;

  std::condition_variable_any wake_;
  std::jthread ticker_;  // last: stopped and joined before the rest goes
};

}  // namespace kastelmo::cli
