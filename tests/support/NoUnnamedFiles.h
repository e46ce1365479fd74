#pragma once

// A file system without unnamed temporary files, as one thread sees it: the
// system refuses it every open(2) or openat(2) with O_TMPFILE (EOPNOTSUPP),
// as FAT, or an older NFS or FUSE, does. The program then takes its fallback,
// a temporary file named from the start (base/TemporaryFiles.h), exactly as
// on such a file system: nothing in the program is told.
//
// Made with a seccomp filter on the calling thread, which cannot be taken
// back, and which the threads it starts afterwards inherit: use it on a thread
// of its own (withoutUnnamedFiles) or in a child process.

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace kastelmo::test {

// From here on, the calling thread (and the threads it starts) cannot make
// an unnamed file: false, changing nothing, where the system does not let a
// process filter its own calls.
inline bool refuseUnnamedFiles() {
#if defined(__x86_64__)
  constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
  constexpr unsigned kArch = 0;  // a processor this filter does not know
#endif
  if (kArch == 0) return false;
  // O_TMPFILE is O_DIRECTORY and a flag of its own; the flag alone marks it.
  constexpr unsigned kTmpFile = O_TMPFILE & ~O_DIRECTORY;
  // The low word of a 64-bit argument.
  constexpr std::size_t kLow = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : 4;
  const auto flagsOf = [](int argument) {
    return static_cast<unsigned>(offsetof(seccomp_data, args) + 8 * static_cast<std::size_t>(argument) + kLow);
  };
  const auto refuse = static_cast<unsigned>(SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA));
  std::vector<sock_filter> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      // openat(dirfd, path, flags, mode)
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flagsOf(2)),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kTmpFile, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, refuse),
#ifdef __NR_open
      // open(path, flags, mode)
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_open, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flagsOf(1)),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kTmpFile, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, refuse),
#endif
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) return false;
  // The filter holds: an unnamed file is refused as the file system would.
  const int probe = ::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (probe >= 0) {
    ::close(probe);
    return false;
  }
  return errno == EOPNOTSUPP;
}

// Whether refuseUnnamedFiles() works here (tried on a thread that ends).
inline bool unnamedFilesCanBeRefused() {
  bool refused = false;
  std::thread([&] { refused = refuseUnnamedFiles(); }).join();
  return refused;
}

// Runs |body| on a thread of its own that cannot make unnamed files (and
// returns once it has run); skips the test where that cannot be arranged.
inline void withoutUnnamedFiles(const std::function<void()>& body) {
  bool refused = false;
  std::thread([&] {
    refused = refuseUnnamedFiles();
    if (refused) body();
  }).join();
  if (!refused) GTEST_SKIP() << "this system does not let the test refuse unnamed files";
}

}  // namespace kastelmo::test
