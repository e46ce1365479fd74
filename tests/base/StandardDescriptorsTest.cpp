// The standard descriptors at start-up: each of 0, 1 and 2 that is closed is
// opened on /dev/null, the open ones stay what they were, and the next file
// opened gets a number above 2.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/StandardDescriptors.h"

namespace kastelmo {
namespace {

struct Identity {
  dev_t dev;
  ino_t ino;
  dev_t rdev;
};

bool identify(int fd, Identity& out) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  out = {st.st_dev, st.st_ino, st.st_rdev};
  return true;
}

// In a child process: 0 to 2 on the two ends of a pipe, then those in
// |closed| closed, then the call. The child's exit status names the first
// check that failed (0: none).
int runChild(const std::vector<int>& closed) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int ends[2];
    if (::pipe(ends) != 0) _exit(10);
    if (::dup2(ends[0], 0) != 0 || ::dup2(ends[1], 1) != 1 || ::dup2(ends[1], 2) != 2) _exit(11);
    Identity before[3];
    for (int fd = 0; fd <= 2; ++fd) identify(fd, before[fd]);
    for (const int fd : closed) ::close(fd);

    if (!openClosedStandardDescriptors()) _exit(12);

    struct stat devNull {};
    if (::stat("/dev/null", &devNull) != 0) _exit(13);
    const Identity null{devNull.st_dev, devNull.st_ino, devNull.st_rdev};
    for (int fd = 0; fd <= 2; ++fd) {
      Identity now{};
      if (!identify(fd, now)) _exit(20 + fd);  // still closed
      const bool wasClosed = std::find(closed.begin(), closed.end(), fd) != closed.end();
      const Identity& want = wasClosed ? null : before[fd];
      if (now.dev != want.dev || now.ino != want.ino || now.rdev != want.rdev) _exit(30 + fd);  // not what it should be
      // /dev/null is opened the way the number is used.
      const int mode = ::fcntl(fd, F_GETFL) & O_ACCMODE;
      if (wasClosed && mode != (fd == 0 ? O_RDONLY : O_WRONLY)) _exit(40 + fd);
      // The standard descriptors are handed on to programs started later.
      if (::fcntl(fd, F_GETFD) & FD_CLOEXEC) _exit(50 + fd);
    }
    const int next = ::open("/dev/null", O_RDONLY);
    _exit(next > 2 ? 0 : 60);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StandardDescriptors, ClosedOnesAreOpenedOnDevNullOthersKept) {
  const std::vector<std::vector<int>> cases = {{}, {0}, {1}, {2}, {1, 2}, {0, 2}, {0, 1, 2}};
  for (const auto& closed : cases) {
    std::string name;
    for (const int fd : closed) name += std::to_string(fd) + " ";
    EXPECT_EQ(runChild(closed), 0) << "closed: " << name;
  }
}

}  // namespace
}  // namespace kastelmo
