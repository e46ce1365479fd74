#pragma once

// A byte buffer for data whose size is known only once it is written: the
// coded bits of a strip, a scan being joined.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace kastelmo {

// Bytes in one block of the C heap, grown by realloc and never filled in
// advance. A large block (one the C library maps on its own) grows by having
// its pages remapped, not copied, and each of its pages is first touched when
// something is written there: room kept for the worst case costs only what is
// used of it. (A std::vector zero-fills what it grows by and copies what it
// holds. On the benchmark's virtual machine, where the first touch of a page
// costs about 15 microseconds, the pages that touched were a third of those a
// second thread added to a picture at the best quality.)
class GrowingBytes {
 public:
  GrowingBytes() = default;
  GrowingBytes(GrowingBytes&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  GrowingBytes& operator=(GrowingBytes&& other) noexcept {
    GrowingBytes taken(std::move(other));
    std::swap(data_, taken.data_);
    std::swap(size_, taken.size_);
    std::swap(capacity_, taken.capacity_);
    return *this;
  }
  GrowingBytes(const GrowingBytes&) = delete;
  GrowingBytes& operator=(const GrowingBytes&) = delete;
  ~GrowingBytes() { std::free(data_); }

  std::uint8_t* data() noexcept { return data_; }
  const std::uint8_t* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::size_t capacity() const noexcept { return capacity_; }

  // Room for at least |capacity| bytes; the first size() kept. Throws
  // std::bad_alloc.
  void reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    void* bigger = std::realloc(data_, capacity);
    if (bigger == nullptr) throw std::bad_alloc();
    data_ = static_cast<std::uint8_t*>(bigger);
    capacity_ = capacity;
  }
  // |size| bytes in use; those past the old size hold whatever was there
  // (the caller writes them). Throws std::bad_alloc.
  void resize(std::size_t size) {
    reserve(size);
    size_ = size;
  }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace kastelmo
