#pragma once

// Zero-filled memory for large buffers (whole pictures, big JPEGs).
//
// The first touch of every 4 KiB page traps into the kernel, and on a virtual
// machine such a trap is dear: the 18,000 pages of a 24-megapixel picture
// cost several times what encoding it does. Buffers of 4 MiB and more are
// therefore mapped on their own, aligned to 2 MiB and offered to transparent
// huge pages (MADV_HUGEPAGE), so that one touch brings in 2 MiB. Pages never
// touched still cost nothing; where huge pages are off, the mapping behaves
// like ordinary memory.

#include <cstddef>

namespace kastelmo {

inline constexpr std::size_t kLargeMemoryThreshold = std::size_t{4} << 20;

// Zeroed memory of |bytes| bytes, or nullptr when it cannot be had.
void* allocateZeroed(std::size_t bytes) noexcept;

// Frees memory from allocateZeroed; |bytes| is the size it was asked for.
void freeZeroed(void* memory, std::size_t bytes) noexcept;

}  // namespace kastelmo
