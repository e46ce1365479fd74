#pragma once

// A sink that writes every byte to an open file descriptor (standard output,
// a pipe), in order, as it comes. The descriptor stays the caller's: it is
// neither opened nor closed here.

#include <cstddef>
#include <cstdint>

#include "jpeg/ByteSink.h"

namespace kastelmo {

class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) noexcept : fd_(fd) {}

  // Writes all |size| bytes, writing again after a short write or an
  // interruption (EINTR). Errors: EWriteError when a write fails (a full
  // disk, a pipe whose reader has gone with SIGPIPE ignored, a bad
  // descriptor).
  void write(const std::uint8_t* data, std::size_t size) override;

 private:
  int fd_;
};

}  // namespace kastelmo
