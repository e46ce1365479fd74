// Writing a whole buffer to a descriptor: every byte in order through short
// writes and interruptions, and where it stops, with which error and after
// how many bytes, when a write fails.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "base/WriteAll.h"
#include "support/ScratchFolder.h"

namespace kastelmo {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

Bytes pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

std::atomic<int> interruptions{0};
extern "C" void countInterruption(int) { interruptions.fetch_add(1); }

// A pipe of one page, its reader away at first: the writer fills it and
// waits in write(), where a signal whose handler does not restart calls
// interrupts it, after some bytes of the call (a short write) or before any
// (EINTR). Signals keep coming while the reader drains the pipe; every byte
// arrives once, in order.
TEST(WriteAll, ShortWritesAndInterruptionsStillWriteEveryByteInOrder) {
  struct sigaction handler {};
  handler.sa_handler = countInterruption;
  sigemptyset(&handler.sa_mask);
  handler.sa_flags = 0;  // no SA_RESTART: an interrupted write returns
  struct sigaction old {};
  ASSERT_EQ(::sigaction(SIGUSR1, &handler, &old), 0);

  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const int capacity = ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
  ASSERT_GT(capacity, 0);
  const Bytes data = pattern(std::size_t{256} << 10);

  interruptions = 0;
  std::atomic<bool> done{false};
  WriteAllResult result;
  std::thread writer([&] {
    result = writeAll(ends[1], data.data(), data.size());
    done = true;
  });
  // The writer waits in write() once the pipe is full.
  int queued = 0;
  for (int i = 0; i < 20000 && queued < capacity; ++i) {
    std::this_thread::sleep_for(100us);
    ASSERT_EQ(::ioctl(ends[0], FIONREAD, &queued), 0);
  }
  ASSERT_EQ(queued, capacity) << "the writer never filled the pipe";
  const auto signalWriter = [&] {
    ::pthread_kill(writer.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(200us);
  };
  for (int i = 0; i < 50; ++i) signalWriter();

  Bytes received;
  std::thread reader([&] {
    std::uint8_t block[1000];
    for (ssize_t n; (n = ::read(ends[0], block, sizeof block)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      received.insert(received.end(), block, block + n);
    }
  });
  while (!done) signalWriter();
  writer.join();
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);
  ::sigaction(SIGUSR1, &old, nullptr);

  EXPECT_GE(interruptions.load(), 50);
  EXPECT_TRUE(result.complete);
  EXPECT_EQ(result.written, data.size());
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(received, data);
}

// ---- where a write fails ----

struct FailureCase {
  const char* name;
  // In a child process: the descriptor to write to, made as the case says
  // (-1: it cannot be made here).
  std::function<int(const std::string& folder)> open;
  std::size_t size;
  bool complete;
  std::size_t written;
  int error;
};

std::vector<FailureCase> failureCases() {
  return {
      {"ClosedDescriptor",
       [](const std::string&) {
         const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
         ::close(fd);
         return fd;
       },
       100, false, 0, EBADF},
      {"DescriptorOpenForReading", [](const std::string&) { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }, 100,
       false, 0, EBADF},
      {"NothingToWriteToAClosedDescriptor",
       [](const std::string&) {
         const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
         ::close(fd);
         return fd;
       },
       0, true, 0, 0},
      {"FullDevice", [](const std::string&) { return ::open("/dev/full", O_WRONLY | O_CLOEXEC); }, 100, false, 0,
       ENOSPC},
      {"PipeWithoutReader",
       [](const std::string&) {
         ::signal(SIGPIPE, SIG_IGN);
         int ends[2];
         if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
         ::close(ends[0]);
         return ends[1];
       },
       100, false, 0, EPIPE},
      // A short write, then a write that fails: the bytes of the first count.
      {"FullNonBlockingPipe",
       [](const std::string&) {
         int ends[2];
         if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0 || ::fcntl(ends[1], F_SETPIPE_SZ, 4096) != 4096) return -1;
         return ends[1];
       },
       10000, false, 4096, EAGAIN},
      {"FileSizeLimit",
       [](const std::string& folder) {
         ::signal(SIGXFSZ, SIG_IGN);
         const rlimit limit{1000, 1000};
         if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return -1;
         return ::open((folder + "/limited").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
       },
       3000, false, 1000, EFBIG},
  };
}

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class WriteAllFailures : public ::testing::TestWithParam<FailureCase> {};

// Each case in a child of its own: signals ignored and limits set there
// stay there.
TEST_P(WriteAllFailures, StopAtTheFailingWriteWithItsErrorAndCountWhatWentOut) {
  const FailureCase& c = GetParam();
  const std::string folder = test::scratchFolder("base-").string();
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    const int fd = c.open(folder);
    WriteAllResult result;
    result.error = -1;
    if (c.size == 0 || fd >= 0) {
      const Bytes data = pattern(c.size);
      result = writeAll(fd, data.data(), data.size());
    }
    _exit(::write(report[1], &result, sizeof result) == sizeof result ? 0 : 1);
  }
  ::close(report[1]);
  WriteAllResult result;
  const ssize_t got = ::read(report[0], &result, sizeof result);
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not report";
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof result));
  if (result.error == -1) GTEST_SKIP() << "the descriptor cannot be made here";
  EXPECT_EQ(result.complete, c.complete);
  EXPECT_EQ(result.written, c.written);
  EXPECT_EQ(result.error, c.error) << std::strerror(result.error);
}

INSTANTIATE_TEST_SUITE_P(Table, WriteAllFailures, ::testing::ValuesIn(failureCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kastelmo
