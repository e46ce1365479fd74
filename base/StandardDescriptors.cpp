#include "base/StandardDescriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kastelmo {

namespace {

// Opens something on the lowest free number, which is |fd| when the numbers
// below it are taken (they are: 0, 1 and 2 are handled in turn).
bool holdNumber(int fd) {
  int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
  if (opened < 0) opened = ::open("/", O_PATH | O_DIRECTORY);
  if (opened < 0) return false;
  if (opened == fd) return true;
  // Not expected, but then move it where it belongs.
  const bool moved = ::dup2(opened, fd) == fd;
  ::close(opened);
  return moved;
}

}  // namespace

bool openClosedStandardDescriptors() noexcept {
  bool held = true;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF && !holdNumber(fd)) held = false;
  }
  return held;
}

}  // namespace kastelmo
