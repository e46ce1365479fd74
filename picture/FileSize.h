#pragma once

#include <cstdint>
#include <string>

namespace kastelmo {

// The size in bytes of the directory entry named by |path|, whatever kind of
// entry it is (a link is not followed). A failed lookup gives 0.
std::int64_t lookupFileSize(const std::string& path);

}  // namespace kastelmo
