#include "base/MemoryReuse.h"

#include <malloc.h>

namespace kastelmo {

void keepFreedMemoryForReuse() noexcept {
  // Setting either threshold also stops the allocator from moving them itself.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 32 << 20);
}

}  // namespace kastelmo
