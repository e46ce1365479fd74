#include "cli/StandardStreams.h"

#include <sys/stat.h>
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

bool namesStandardOutput(const std::string& dest) {
  struct stat link {};
  struct stat target {};
  struct stat out {};
  return ::lstat(dest.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && ::stat(dest.c_str(), &target) == 0 &&
         ::fstat(1, &out) == 0 && target.st_dev == out.st_dev && target.st_ino == out.st_ino &&
         (target.st_mode & S_IFMT) == (out.st_mode & S_IFMT);
}

}  // namespace kastelmo::cli
