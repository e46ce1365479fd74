#pragma once

// The progress line of a batch on standard error: one line rewritten in place
// ("37/64  41.2 MB/s  0:03 left  scans/p037.bmp"), kept fresh twice a
// second, ending with the total line.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kastelmo::cli {

class ProgressLine {
 public:
  // |files| jobs in all, |bytes| the sources' sizes of those to be converted;
  // |fd| the terminal's file descriptor, whose width bounds the line.
  ProgressLine(std::size_t files, std::int64_t bytes, int fd);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void started(const std::string& source);
  // A job ended; |bytes| of its source were read (0 for a skipped one).
  void finished(std::int64_t bytes, bool converted, bool skipped);

  // Runs |write| (which prints whole lines) with the progress line taken off
  // the screen, then draws it again below.
  void above(const std::function<void()>& write);

  // Replaces the line by the total line.
  void finish();

 private:
  std::string runningText() const;
  std::string totalText() const;
  void draw();

  const std::size_t files_;
  const std::int64_t totalBytes_;
  const int fd_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();

  mutable std::mutex mutex_;
  std::size_t done_ = 0;
  std::size_t converted_ = 0;
  std::size_t skipped_ = 0;
  std::int64_t readBytes_ = 0;
  std::string current_;
  bool finished_ = false;

  std::condition_variable_any wake_;
  std::jthread ticker_;  // last: stopped and joined before the rest goes
};

}  // namespace kastelmo::cli
