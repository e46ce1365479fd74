#include "jpeg/FdSink.h"

#include "base/Errors.h"
#include "base/WriteAll.h"

namespace kastelmo {

void FdSink::write(const std::uint8_t* data, std::size_t size) {
  // A write that took nothing without an error is an EWriteError with no
  // system error.
  const WriteAllResult result = writeAll(fd_, data, size);
  if (!result.complete) throw EWriteError(SystemError{result.error});
}

}  // namespace kastelmo
