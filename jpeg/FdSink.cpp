#include "jpeg/FdSink.h"

#include <unistd.h>

#include <cerrno>

#include "base/Errors.h"

namespace kastelmo {

void FdSink::write(const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EWriteError(SystemError{errno});
    }
    // A write of a non-zero count that returns 0 makes no progress; taken as
    // a failure rather than looped on.
    if (n == 0) throw EWriteError();
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace kastelmo
