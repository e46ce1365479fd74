#pragma once

// The bytes of a bitmap, read at any position: an open regular file, or a
// copy held in memory. Readers share one through a shared_ptr; a file stays
// open as long as any of them holds it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/UniqueFd.h"

namespace kastelmo {

class BitmapBytes {
 public:
  virtual ~BitmapBytes() = default;

  // The size taken when the bytes were opened: nothing beyond it is read,
  // even when the file grows meanwhile.
  virtual std::uint64_t size() const = 0;

  // Reads up to |n| bytes at |offset| into |out| and returns how many there
  // were: fewer only where the bytes (or the file, if it shrank) end.
  // Errors: EReadError when the system cannot read.
  virtual std::size_t readAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) const = 0;
};

// Opens the regular file at |path|, without waiting (a FIFO is refused, not
// waited on). A file whose size the system gives as 0 is read to its end at
// once and held in memory (a real empty file gives no bytes, a generated one
// such as /proc/self/status its content, one still being written what it has
// so far), in at most 64 MiB. Errors: EFOpenError
// (missing, no access, not a regular file; a file of size 0 that holds more
// than 64 MiB, with a detail); for a file of size 0, EReadError when a read
// fails.
std::shared_ptr<const BitmapBytes> openBitmapFile(const std::string& path);

// The same for the file open at |fd|, taken over: closed when the last
// reader lets go of its bytes, or at once on an error. |name| names it in
// EFOpenError.
std::shared_ptr<const BitmapBytes> openBitmapDescriptor(UniqueFd fd, const std::string& name);

// The bytes of the open file |fd| from where it stands to its end, read into
// memory once (a file whose size the system gives as 0, a pipe), in at most
// 64 MiB. Errors: EReadError when a read fails; EFOpenError naming |path|,
// with a detail, when there are more than 64 MiB.
std::shared_ptr<const BitmapBytes> readBitmapBytes(int fd, const std::string& path);

// A copy of |size| bytes at |data|.
std::shared_ptr<const BitmapBytes> bitmapBytesInMemory(const std::uint8_t* data, std::size_t size);

}  // namespace kastelmo
