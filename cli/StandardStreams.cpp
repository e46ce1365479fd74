/*
 * Writes text whole to a descriptor, and tells whether a path is a link leading to standard
 * output.
 */
#include "cli/StandardStreams.h"

#include <sys/stat.h>
#include <unistd.h>

#include "base/WriteAll.h"

namespace kastelmo::cli {

bool writeAll(int fd, std::string_view text) { return kastelmo::writeAll(fd, text.data(), text.size()).complete; }

bool writeToStandardOutput(std::string_view text) { return writeAll(STDOUT_FILENO, text); }

bool namesStandardOutput(const std::string& dest) {
  struct stat link {};
  struct stat target {};
  struct stat out {};
  // lstat() sees the link itself, stat() what it leads to; a regular file named directly gives
  // false even when standard output is open on it.
  return ::lstat(dest.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && ::stat(dest.c_str(), &target) == 0 &&
         ::fstat(1, &out) == 0 && target.st_dev == out.st_dev && target.st_ino == out.st_ino &&
         (target.st_mode & S_IFMT) == (out.st_mode & S_IFMT);
}

}  // namespace kastelmo::cli
