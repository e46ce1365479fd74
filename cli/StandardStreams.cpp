#include "cli/StandardStreams.h"

#include <unistd.h>

#include <cerrno>

namespace kastelmo::cli {

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool writeToStandardOutput(std::string_view text) { return writeAll(1, text); }

}  // namespace kastelmo::cli
