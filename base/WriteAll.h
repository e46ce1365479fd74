#pragma once

// Writing a whole buffer to a file descriptor: the loop every writer of the
// program needs (the JPEG's file, standard output, a spool of standard input,
// the command line's messages), written once.

#include <cstddef>

namespace kastelmo {

// How writeAll ended.
struct WriteAllResult {
  // Every byte went out.
  bool complete = false;
  // The bytes that went out: all of them, or those before the write that
  // failed (a short write followed by a failing one counts its bytes).
  std::size_t written = 0;
  // When not complete: the system's error number of the write that failed,
  // or 0 for a write that took no byte and gave no error.
  int error = 0;
};

// Writes the |size| bytes at |data| to |fd|, in order, writing the rest again
// after a short write and the same again after a write interrupted by a
// signal before it wrote anything (EINTR). Stops at the first write that
// fails otherwise: a full disk (ENOSPC), the file size limit (EFBIG, with
// SIGXFSZ blocked or ignored), a pipe without a reader (EPIPE, with SIGPIPE
// ignored), a descriptor that is closed or not open for writing (EBADF); a
// non-blocking descriptor that is full fails with EAGAIN, not waited on.
WriteAllResult writeAll(int fd, const void* data, std::size_t size) noexcept;

}  // namespace kastelmo
