/*
 * Keeps one line on standard error up to date while a batch runs, then replaces it with a total.
 * Job events and a ticker thread both lead to draw, which asks figures_ afresh and fits the text
 * to the terminal's width. mutex_ is held during each draw and guards finished_; nameMutex_ guards
 * the current name separately, so a blocked write does not hold up a name change.
 */
#include "cli/ProgressLine.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "cli/Messages.h"
#include "cli/Quoting.h"

namespace kastelmo::cli {

namespace {

constexpr auto kRefresh = std::chrono::milliseconds(500);
constexpr const char* kEraseLine = "\r\033[K";

unsigned columnsOf(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// Columns |text| may take: two for every character outside ASCII, so that a
// line of wide characters is never longer than counted.
std::size_t columnsAtMost(const std::string& text) {
  std::size_t columns = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      ++columns;
    } else if ((byte & 0xC0) != 0x80) {
      // Only the first byte of a UTF-8 sequence counts; its continuation bytes (10xxxxxx) add
      // nothing.
      columns += 2;
    }
  }
  return columns;
}

// The end of |text| that fits in |columns|, led by "..." when cut.
std::string tailFitting(const std::string& text, std::size_t columns) {
  if (columnsAtMost(text) <= columns) return text;
  if (columns <= 3) return {};
  std::size_t start = 0;
  // Three columns go to the dots, and continuation bytes are stepped over so that no character is
  // split: in 10 columns an ASCII name shows its last 7.
  while (start < text.size() && (columnsAtMost(text.substr(start)) > columns - 3 ||
                                 (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)) {
    ++start;
  }
  return "..." + text.substr(start);
}

std::string megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  return text;
}

std::string clock(double seconds) {
  // Rounds to the nearest second: 59.6 becomes 60 and shows as 1:00.
  const long total = static_cast<long>(seconds + 0.5);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

}  // namespace

ProgressLine::ProgressLine(Figures figures) : figures_(std::move(figures)) {
  ticker_ = std::jthread([this](std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // The condition is constantly false, so the wait ends by timeout or stop and the check below
    // tells which. mutex_ is released while waiting.
    while (!wake_.wait_for(lock, stop, kRefresh, [] { return false; })) {
      if (stop.stop_requested()) break;
      if (!finished_) draw();
    }
  });
}

void ProgressLine::started(const std::string& source) {
  {
    // Released before drawing, since runningText takes the same mutex on this thread.
    const std::lock_guard lock(nameMutex_);
    current_ = quoteName(source);  // no name may move the cursor or colour the line
  }
  drawUnlessWriting();
}

void ProgressLine::finished() { drawUnlessWriting(); }

void ProgressLine::drawUnlessWriting() {
  const std::unique_lock lock(mutex_, std::try_to_lock);
  if (lock.owns_lock() && !finished_) draw();
}

void ProgressLine::above(const std::function<void()>& write) {
  // Held while the callback runs, so the callback must not call back into this object.
  const std::lock_guard lock(mutex_);
  if (!finished_) writeToStandardError(kEraseLine);
  write();
  if (!finished_) draw();
}

void ProgressLine::finish() {
  const std::lock_guard lock(mutex_);
  if (finished_) return;
  finished_ = true;
  writeToStandardError(kEraseLine + totalText() + "\n");
}

std::string ProgressLine::runningText() const {
  const batch::ProgressFigures f = figures_();
  std::string text = std::to_string(f.filesDone) + "/" + std::to_string(f.files) + (f.filesKnown ? "" : "+") + "  " +
                     megabytes(f.bytesPerSecond) + "/s  ";
  text += f.secondsLeft ? clock(*f.secondsLeft) : "-:--";
  text += " left  ";
  // One column is left free: a line that reaches the last one may wrap.
  const std::size_t columns = columnsOf(STDERR_FILENO) - 1;
  const std::size_t used = columnsAtMost(text);
  // The text so far is pure ASCII, so cutting by bytes cuts by columns.
  if (used >= columns) return text.substr(0, columns);
  const std::lock_guard lock(nameMutex_);
  return text + tailFitting(current_, columns - used);
}

std::string ProgressLine::totalText() const {
  const batch::ProgressFigures f = figures_();
  char timing[96];
  std::snprintf(timing, sizeof timing, " in %.1f s (%.1f MB/s)", f.seconds, f.bytesPerSecond / 1e6);
  std::string text = std::to_string(f.converted) + "/" + std::to_string(f.files) + " converted";
  if (f.skipped > 0) text += ", " + std::to_string(f.skipped) + " skipped";
  if (f.failed > 0) text += ", " + std::to_string(f.failed) + " failed";
  return text + ", " + megabytes(static_cast<double>(f.bytesDone)) + " read" + timing;
}

void ProgressLine::draw() { writeToStandardError(kEraseLine + runningText()); }

}  // namespace kastelmo::cli
