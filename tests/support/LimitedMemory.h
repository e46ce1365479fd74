#pragma once

// Running a piece of a test in a child process whose address space is
// limited to what is in use plus some headroom: memory a step takes beyond
// that fails as it would on a machine without it.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <functional>

namespace kastelmo::test {

#if defined(__SANITIZE_ADDRESS__)
#define KASTELMO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KASTELMO_ASAN 1
#endif
#endif

#ifndef KASTELMO_ASAN
// In a child process: limits the address space to what is in use plus
// |headroom| bytes, runs |body| and exits 0 when it returns true.
[[noreturn]] inline void runWithLimitedMemory(std::size_t headroom, const std::function<bool()>& body) {
  unsigned long pages = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) _exit(3);
  std::fclose(statm);
  rlimit limit;
  limit.rlim_cur = limit.rlim_max = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom;
  if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(4);
  _exit(body() ? 0 : 1);
}
#endif

inline void expectInLimitedMemory(std::size_t headroom, const std::function<bool()>& body) {
#ifdef KASTELMO_ASAN
  (void)headroom;
  (void)body;
  GTEST_SKIP() << "the address-space limit does not work with AddressSanitizer";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runWithLimitedMemory(headroom, body), testing::ExitedWithCode(0), "");
#endif
}

}  // namespace kastelmo::test
