#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/MemoryReuse.h"
#include "support/LimitedMemory.h"  // KASTELMO_ASAN

namespace kastelmo {
namespace {

// The page faults of this process so far.
long pageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// The page faults of 20 conversions' worth of buffers, each conversion
// taking three blocks of 300 KiB, writing them and freeing them (in a child
// process, so that the setting stays there), with or without the setting.
// (Left to itself the allocator gives the top of its heap back once more
// than twice its largest freed block lies free there.)
long faultsOfReusedBuffers(bool keep) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    if (keep) keepFreedMemoryForReuse();
    constexpr std::size_t kSize = 300 << 10;
    const auto conversion = [](int seed) {
      char* blocks[3];
      for (char*& block : blocks) {
        block = static_cast<char*>(std::malloc(kSize));
        std::memset(block, seed, kSize);
      }
      for (char* block : blocks) std::free(block);
    };
    // The first one's faults are the pages' first touch, which any setting pays.
    conversion(0);
    conversion(1);
    const long before = pageFaults();
    for (int i = 0; i < 20; ++i) conversion(i);
    const long faults = pageFaults() - before;
    _exit(write(pipeFds[1], &faults, sizeof faults) == sizeof faults ? 0 : 1);
  }
  close(pipeFds[1]);
  long faults = -1;
  if (read(pipeFds[0], &faults, sizeof faults) != sizeof faults) faults = -1;
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return faults;
}

// Freed buffers stay with the process: the next ones of the same size touch
// no fresh page, where without the setting each pays its pages again.
TEST(MemoryReuse, FreedBuffersAreReusedWithoutFreshPages) {
#ifdef KASTELMO_ASAN
  GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's";
#endif
  const long kept = faultsOfReusedBuffers(true);
  const long given = faultsOfReusedBuffers(false);
  ASSERT_GE(kept, 0);
  EXPECT_LT(kept, 20) << "pages touched afresh with the setting";
  EXPECT_GT(given, 20 * 100) << "without it, the pages are fresh again each time (or the test shows nothing)";
}

}  // namespace
}  // namespace kastelmo
