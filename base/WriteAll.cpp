#include "base/WriteAll.h"

#include <unistd.h>

#include <cerrno>

namespace kastelmo {

WriteAllResult writeAll(int fd, const void* data, std::size_t size) noexcept {
  const auto* bytes = static_cast<const unsigned char*>(data);
  WriteAllResult result;
  while (result.written < size) {
    const ssize_t n = ::write(fd, bytes + result.written, size - result.written);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.error = errno;
      return result;
    }
    // A write of a non-zero count that returns 0 makes no progress: taken as
    // a failure rather than looped on.
    if (n == 0) return result;
    result.written += static_cast<std::size_t>(n);
  }
  result.complete = true;
  return result;
}

}  // namespace kastelmo
