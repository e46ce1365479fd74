#pragma once

// The C library's allocator, set for a program that converts file after
// file.
//
// Each conversion takes buffers of a few hundred KiB (the row reader's, the
// library's, the strips') and frees them at its end. Left to itself, the
// allocator hands such blocks back to the system as they are freed (the top
// of the heap trimmed, a large block unmapped), and the next conversion
// gets fresh pages, each paying for its first touch again. Both programs
// call this at start-up: blocks under 4 MiB come from the heap, and up to
// 32 MiB freed at its top stays with the process for the next conversion.
// The peak memory is the same; only what is freed is not given back.

namespace kastelmo {

void keepFreedMemoryForReuse() noexcept;

}  // namespace kastelmo
