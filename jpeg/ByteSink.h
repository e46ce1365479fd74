#pragma once

// Where bytes go as they are produced, a piece at a time.

#include <cstddef>
#include <cstdint>

namespace kastelmo {

class ByteSink {
 public:
  virtual ~ByteSink() = default;

  // Called once before the first piece, when the producer has checked what
  // it can check without output (a file is created here).
  virtual void begin() {}

  // Takes the next |size| bytes. Errors are the sink's own (for a file:
  // EFCreateError, EWriteError).
  virtual void write(const std::uint8_t* data, std::size_t size) = 0;
};

}  // namespace kastelmo
