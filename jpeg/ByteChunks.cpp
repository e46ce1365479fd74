#include "jpeg/ByteChunks.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kastelmo {

bool ByteChunks::append(const std::uint8_t* data, std::size_t count) noexcept {
  std::size_t room = blocks_.empty() ? 0 : blocks_.back().capacity - blocks_.back().used;
  const std::size_t oldBlocks = blocks_.size();
  // Allocate every block the bytes need before copying any, so that a failure
  // leaves the held bytes as they were.
  try {
    while (room < count) {
      const std::size_t capacity =
          blocks_.empty() ? kFirstBlock : std::min(blocks_.back().capacity * 2, kLargestBlock);
      Block block;
      block.bytes.reset(new (std::nothrow) std::uint8_t[capacity]);
      if (!block.bytes) throw std::bad_alloc();
      block.capacity = capacity;
      blocks_.push_back(std::move(block));
      room += capacity;
    }
  } catch (const std::bad_alloc&) {
    blocks_.resize(oldBlocks);
    return false;
  }
  std::size_t index = oldBlocks == 0 ? 0 : oldBlocks - 1;
  size_ += count;
  while (count > 0) {
    Block& block = blocks_[index++];
    const std::size_t n = std::min(count, block.capacity - block.used);
    if (n == 0) continue;
    std::memcpy(block.bytes.get() + block.used, data, n);
    block.used += n;
    data += n;
    count -= n;
  }
  return true;
}

std::vector<std::span<const std::uint8_t>> ByteChunks::pieces() const {
  std::vector<std::span<const std::uint8_t>> out;
  out.reserve(blocks_.size());
  for (const Block& block : blocks_) {
    if (block.used != 0) out.emplace_back(block.bytes.get(), block.used);
  }
  return out;
}

std::vector<std::uint8_t> ByteChunks::toVector() const {
  std::vector<std::uint8_t> out;
  out.reserve(size_);
  for (const auto& piece : pieces()) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

void ByteChunks::clear() noexcept {
  blocks_.clear();
  size_ = 0;
}

}  // namespace kastelmo
