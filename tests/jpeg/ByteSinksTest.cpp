// The sinks encodeJpeg writes into: the destination file, a file descriptor
// and memory all take the same bytes; the descriptor's failures are write
// errors.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "JpegTestHelpers.h"
#include "base/Errors.h"
#include "jpeg/FdSink.h"
#include "jpeg/JpegEncoder.h"
#include "jpeg/MemorySink.h"

namespace kastelmo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A pipe whose reader, a thread of its own, collects everything written into
// it until the write end is closed; |pause| between reads of 4 KiB keeps the
// writer waiting on a full pipe.
class PipeReader {
 public:
  explicit PipeReader(std::chrono::microseconds pause = {}) {
    if (::pipe(fds_) != 0) throw std::runtime_error("pipe");
    reader_ = std::thread([this, pause] {
      std::uint8_t buffer[4096];
      for (;;) {
        const ssize_t n = ::read(fds_[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes_.insert(bytes_.end(), buffer, buffer + n);
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
      }
    });
  }
  ~PipeReader() {
    closeWriteEnd();
    if (reader_.joinable()) reader_.join();
    ::close(fds_[0]);
  }

  int writeEnd() const { return fds_[1]; }

  // Everything written, once the write end is closed.
  const Bytes& collected() {
    closeWriteEnd();
    reader_.join();
    return bytes_;
  }

 private:
  void closeWriteEnd() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }

  int fds_[2] = {-1, -1};
  std::thread reader_;
  Bytes bytes_;
};

// An 8-bit palette picture as well as a 24-bit one: their rows reach the
// library by different ways.
Picture palettePicture(std::int32_t width, std::int32_t height) {
  test::BmpBuilder b;
  b.bitCount = 8;
  b.width = width;
  b.height = height;
  for (int i = 0; i < 256; ++i)
    b.palette.push_back(
        {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 3)});
  for (std::int32_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < b.stride(); ++x) b.pixels.push_back(static_cast<std::uint8_t>(x * 13 + y * 7));
  return test::pictureOf(b);
}

TEST(JpegSinks, FileDescriptorAndMemoryTakeTheSameBytes) {
  struct Case {
    const char* name;
    Picture picture;
    JpegOptions options;
  };
  // The noise picture's JPEG (over a mebibyte) fills the pipe many times over.
  const Case cases[] = {
      {"colour gradient", test::picture24(37, 29, test::gradient), JpegOptions(75, false)},
      {"gray gradient", test::picture24(37, 29, test::gradient), JpegOptions(30, true)},
      {"palette", palettePicture(301, 77), JpegOptions(90, false)},
      {"noise", test::picture24(1024, 768, test::noise), JpegOptions(100, false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes memory;
    MemorySink memorySink(memory);
    const std::int64_t inMemory = encodeJpeg(c.picture, c.options, memorySink);
    ASSERT_GT(memory.size(), 100u);
    EXPECT_EQ(inMemory, static_cast<std::int64_t>(memory.size()));

    PipeReader pipe;
    FdSink fdSink(pipe.writeEnd());
    EXPECT_EQ(encodeJpeg(c.picture, c.options, fdSink), inMemory);
    EXPECT_EQ(pipe.collected(), memory);

    const auto dir = test::testFolder();
    const auto path = (dir / "out.jpg").string();
    EXPECT_EQ(encodeJpegFile(c.picture, c.options, path), inMemory);
    EXPECT_EQ(test::readAll(path), memory);
  }
}

// A memory sink appends: what the vector held stays in front.
TEST(JpegSinks, MemorySinkAppends) {
  Bytes bytes{1, 2, 3};
  MemorySink sink(bytes);
  const Picture picture = test::picture24(8, 8, test::gradient);
  const std::int64_t written = encodeJpeg(picture, JpegOptions(75, false), sink);
  Bytes alone;
  MemorySink aloneSink(alone);
  encodeJpeg(picture, JpegOptions(75, false), aloneSink);
  ASSERT_EQ(bytes.size(), 3 + alone.size());
  EXPECT_EQ(written, static_cast<std::int64_t>(alone.size()));
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 3), Bytes({1, 2, 3}));
  EXPECT_EQ(Bytes(bytes.begin() + 3, bytes.end()), alone);
}

// Descriptors that take no bytes: the encoder ends with EWriteError.
TEST(JpegSinks, FileDescriptorThatFailsGivesWriteError) {
  const Picture picture = test::picture24(64, 64, test::noise);

  {
    SCOPED_TRACE("a full device");
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    FdSink sink(fd);
    EXPECT_THROW(encodeJpeg(picture, JpegOptions(75, false), sink), EWriteError);
    ::close(fd);
  }
  {
    SCOPED_TRACE("a pipe whose reader has gone");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    FdSink sink(fds[1]);
    EXPECT_THROW(encodeJpeg(picture, JpegOptions(75, false), sink), EWriteError);
    std::signal(SIGPIPE, previous);
    ::close(fds[1]);
  }
  {
    SCOPED_TRACE("a descriptor opened for reading only");
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    FdSink sink(fd);
    EXPECT_THROW(encodeJpeg(picture, JpegOptions(75, false), sink), EWriteError);
    ::close(fd);
  }
}

std::atomic<int> alarms{0};
void countAlarm(int) { alarms.fetch_add(1, std::memory_order_relaxed); }

// Writes into a slowly read pipe, interrupted by a signal every half
// millisecond (a handler without SA_RESTART: the writes return short or fail
// with EINTR), still deliver every byte in order.
TEST(JpegSinks, FileDescriptorSinkCarriesOnAfterInterruptions) {
  const Picture picture = test::picture24(512, 384, test::noise);
  Bytes expected;
  MemorySink memorySink(expected);
  encodeJpeg(picture, JpegOptions(100, false), memorySink);
  ASSERT_GT(expected.size(), std::size_t{256} << 10);

  // The alarms go to this thread only: the reader is started with them blocked.
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &alarm, nullptr), 0);
  PipeReader pipe(std::chrono::microseconds(300));
  ASSERT_EQ(pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr), 0);

  struct sigaction action {};
  action.sa_handler = countAlarm;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
  alarms = 0;
  const itimerval every{{0, 500}, {0, 500}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every, nullptr), 0);

  FdSink sink(pipe.writeEnd());
  std::int64_t written = -1;
  EXPECT_NO_THROW(written = encodeJpeg(picture, JpegOptions(100, false), sink));

  const itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);

  EXPECT_GT(alarms.load(), 0) << "no alarm came";
  EXPECT_EQ(written, static_cast<std::int64_t>(expected.size()));
  EXPECT_EQ(pipe.collected(), expected);
}

}  // namespace
}  // namespace kastelmo
