#pragma once

// How many threads this process has now, its tests' own among them.

#include <cstddef>
#include <filesystem>

namespace kastelmo::test {

inline std::size_t threadsOfThisProcess() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

}  // namespace kastelmo::test
