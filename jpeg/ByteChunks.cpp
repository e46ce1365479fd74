/*
 * Stores appended bytes in a list of blocks that are filled strictly in order, so every block but
 * the last is full. An append first secures all the room it needs, then copies. Reading walks the
 * blocks from the front, either as views or as one joined copy.
 */
#include "jpeg/ByteChunks.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "base/LargeMemory.h"

namespace kastelmo {

ByteChunks::Block::Block(std::size_t size) : bytes(static_cast<std::uint8_t*>(allocateZeroed(size))) {
  if (bytes == nullptr) throw std::bad_alloc();
  capacity = size;
}

ByteChunks::Block::~Block() { freeZeroed(bytes, capacity); }

// Takes over the pointer and leaves the source empty, so when the block list grows, only the
// descriptors move and the bytes stay put.
ByteChunks::Block::Block(Block&& other) noexcept
    : bytes(std::exchange(other.bytes, nullptr)),
      capacity(std::exchange(other.capacity, 0)),
      used(std::exchange(other.used, 0)) {}

ByteChunks::Block& ByteChunks::Block::operator=(Block&& other) noexcept {
  if (this != &other) {
    freeZeroed(bytes, capacity);
    bytes = std::exchange(other.bytes, nullptr);
    capacity = std::exchange(other.capacity, 0);
    used = std::exchange(other.used, 0);
  }
  return *this;
}

bool ByteChunks::append(const std::uint8_t* data, std::size_t count) noexcept {
  std::size_t room = blocks_.empty() ? 0 : blocks_.back().capacity - blocks_.back().used;
  const std::size_t oldBlocks = blocks_.size();
  // Allocate every block the bytes need before copying any, so that a failure
  // leaves the held bytes as they were.
  try {
    // Appending 200 KiB to an empty store adds blocks of 64, 128 and 256 KiB; the last then holds
    // 8 KiB.
    while (room < count) {
      const std::size_t capacity =
          blocks_.empty() ? kFirstBlock : std::min(blocks_.back().capacity * 2, kLargestBlock);
      blocks_.emplace_back(capacity);
      room += capacity;
    }
  } catch (const std::bad_alloc&) {
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(oldBlocks), blocks_.end());
    return false;
  }
  std::size_t index = oldBlocks == 0 ? 0 : oldBlocks - 1;
  size_ += count;
  while (count > 0) {
    Block& block = blocks_[index++];
    const std::size_t n = std::min(count, block.capacity - block.used);
    // The old last block may be exactly full; the index has already moved on to the next.
    if (n == 0) continue;
    std::memcpy(block.bytes + block.used, data, n);
    block.used += n;
    data += n;
    count -= n;
  }
  return true;
}

// The spans point into the blocks: a later append leaves them valid, clear() does not.
std::vector<std::span<const std::uint8_t>> ByteChunks::pieces() const {
  std::vector<std::span<const std::uint8_t>> out;
  out.reserve(blocks_.size());
  for (const Block& block : blocks_) {
    if (block.used != 0) out.emplace_back(block.bytes, block.used);
  }
  return out;
}

std::vector<std::uint8_t> ByteChunks::toVector() const {
  std::vector<std::uint8_t> out;
  out.reserve(size_);
  for (const auto& piece : pieces()) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

// Frees the blocks, so the next append starts again at kFirstBlock.
void ByteChunks::clear() noexcept {
  blocks_.clear();
  size_ = 0;
}

}  // namespace kastelmo
