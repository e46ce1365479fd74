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
  // The figures of |progress|, which must outlive the line. The width of
  // standard error's terminal bounds the line.
  explicit ProgressLine(const batch::BatchProgress& progress);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // A job started on |source|; a job ended.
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

  const batch::BatchProgress& progress_;

  mutable std::mutex mutex_;
  std::string current_;
  bool finished_ = false;

  std::condition_variable_any wake_;
  std::jthread ticker_;  // last: stopped and joined before the rest goes
};

}  // namespace kastelmo::cli
