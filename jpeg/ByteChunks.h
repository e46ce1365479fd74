#pragma once

// Bytes collected in large blocks. A block, once allocated, never moves, so
// growing never copies what is already held and never needs the old and the
// new buffer at once, as a single reallocated array would.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kastelmo {

class ByteChunks {
 public:
  // Blocks start small (most JPEGs of small pictures fit in one) and double
  // up to 4 MiB; pages of a block not yet written cost no memory.
  static constexpr std::size_t kFirstBlock = std::size_t{64} << 10;
  static constexpr std::size_t kLargestBlock = std::size_t{4} << 20;

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  // Appends |count| bytes. Returns false when memory cannot be had; the bytes
  // held before the call are then kept as they were.
  bool append(const std::uint8_t* data, std::size_t count) noexcept;

  // The held bytes as pieces, in order (for one gathered write).
  std::vector<std::span<const std::uint8_t>> pieces() const;

  // The held bytes as one array (a copy; for callers that need one).
  std::vector<std::uint8_t> toVector() const;

  void clear() noexcept;

 private:
  // Memory from allocateZeroed (the large blocks use huge pages).
  struct Block {
    std::uint8_t* bytes = nullptr;
    std::size_t capacity = 0;
    std::size_t used = 0;

    explicit Block(std::size_t size);
    ~Block();
    Block(Block&& other) noexcept;
    Block& operator=(Block&& other) noexcept;
  };
  std::vector<Block> blocks_;
  std::size_t size_ = 0;
};

}  // namespace kastelmo
