#include "base/LargeMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace kastelmo {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Under AddressSanitizer every buffer stays on the heap, where overruns are caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapLarge = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMapLarge = false;
#else
constexpr bool kMapLarge = true;
#endif
#else
constexpr bool kMapLarge = true;
#endif

bool mapped(std::size_t bytes) { return kMapLarge && bytes >= kLargeMemoryThreshold; }

std::size_t mappedLength(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

}  // namespace

void* allocateZeroed(std::size_t bytes) noexcept {
  if (!mapped(bytes)) return std::calloc(bytes == 0 ? 1 : bytes, 1);
  if (bytes > SIZE_MAX - 2 * kHugePage) return nullptr;
  const std::size_t length = mappedLength(bytes);
  // Map one huge page more than needed, then give back the parts before the
  // first 2 MiB boundary and after the end.
  void* mapped =
      ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  auto* start = static_cast<std::uint8_t*>(mapped);
  auto* aligned = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(start) + kHugePage - 1) &
                                                  ~std::uintptr_t{kHugePage - 1});
  if (aligned != start) ::munmap(start, static_cast<std::size_t>(aligned - start));
  const std::size_t tail = static_cast<std::size_t>(start + length + kHugePage - (aligned + length));
  if (tail != 0) ::munmap(aligned + length, tail);
  ::madvise(aligned, length, MADV_HUGEPAGE);  // a hint: without huge pages the memory is as good
  return aligned;
}

void freeZeroed(void* memory, std::size_t bytes) noexcept {
  if (memory == nullptr) return;
  if (!mapped(bytes)) {
    std::free(memory);
    return;
  }
  ::munmap(memory, mappedLength(bytes));
}

}  // namespace kastelmo
