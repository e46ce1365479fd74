#pragma once

#include <cstdint>
#include <string>

namespace kastelmo {

// The size in bytes of the file named by |path|, whatever kind of entry it
// is; a symbolic link gives the size of the file it points to. A failed
// lookup (no such file, a dangling link) gives 0.
std::int64_t lookupFileSize(const std::string& path);

}  // namespace kastelmo
