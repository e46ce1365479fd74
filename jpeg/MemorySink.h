#pragma once

// A sink that keeps the bytes in memory, appended to a vector.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "jpeg/ByteSink.h"

namespace kastelmo {

class MemorySink final : public ByteSink {
 public:
  // Appends to |bytes|, which must outlive the sink.
  explicit MemorySink(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

  void write(const std::uint8_t* data, std::size_t size) override { bytes_.insert(bytes_.end(), data, data + size); }

 private:
  std::vector<std::uint8_t>& bytes_;
};

}  // namespace kastelmo
