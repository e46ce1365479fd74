#include "picture/BitmapStream.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "base/Errors.h"
#include "base/WriteAll.h"
#include "picture/BitmapBytes.h"
#include "picture/BmpReader.h"

namespace kastelmo {

namespace {

constexpr std::size_t kCopyBlock = std::size_t{1} << 20;

// The stream, copied into the spool as far as reads have needed it.
class StreamCopy {
 public:
  StreamCopy(int input, int spool) : input_(input), spool_(spool) {}

  std::uint64_t copied() const noexcept { return copied_; }
  bool ended() const noexcept { return ended_; }
  // Whether reading the stream or writing the copy failed.
  bool failed() const noexcept { return failed_; }

  // Copies from the stream until |end| bytes are in the spool or the stream
  // ends; not a byte beyond |end|. Errors: EReadError.
  void copyUpTo(std::uint64_t end) {
    while (!ended_ && copied_ < end) {
      if (block_.empty()) block_.resize(kCopyBlock);
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block_.size(), end - copied_));
      const ssize_t got = ::read(input_, block_.data(), want);
      if (got < 0) {
        if (errno == EINTR) continue;
        // A stream left non-blocking by whoever opened it is waited on.
        pollfd ready{input_, POLLIN, 0};
        if (errno == EAGAIN && (::poll(&ready, 1, -1) >= 0 || errno == EINTR)) continue;
        fail(errno);
      }
      if (got == 0) {
        ended_ = true;
        break;
      }
      // A full temporary folder.
      const WriteAllResult spooled = writeAll(spool_, block_.data(), static_cast<std::size_t>(got));
      if (!spooled.complete) fail(spooled.error);
      copied_ += static_cast<std::uint64_t>(got);
    }
  }

  // Reads up to |n| copied bytes at |offset|; fewer where the copy ends.
  std::size_t readAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) {
    if (offset >= copied_) return 0;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, copied_ - offset));
    std::size_t done = 0;
    while (done < n) {
      const ssize_t got = ::pread(spool_, out + done, n - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) fail(got < 0 ? errno : 0);
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

 private:
  // |number|: the system's error number of the failed call, or 0.
  [[noreturn]] void fail(int number) {
    failed_ = true;
    throw EReadError(SystemError{number});
  }

  int input_;
  int spool_;
  std::uint64_t copied_ = 0;
  bool ended_ = false;
  bool failed_ = false;
  std::vector<std::uint8_t> block_;
};

// The stream's bytes as the headers are read: a read copies what it needs
// first. Until the stream has ended its size is unknown and taken as the
// largest there is, so that the layout says how many pixel bytes the headers
// announce, not how many have been copied so far.
class CopyingBytes final : public BitmapBytes {
 public:
  explicit CopyingBytes(StreamCopy& copy) : copy_(copy) {}

  std::uint64_t size() const override {
    return copy_.ended() ? copy_.copied() : std::numeric_limits<std::uint64_t>::max();
  }

  std::size_t readAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) const override {
    const std::uint64_t end =
        n > std::numeric_limits<std::uint64_t>::max() - offset ? std::numeric_limits<std::uint64_t>::max() : offset + n;
    copy_.copyUpTo(end);
    return copy_.readAt(offset, out, n);
  }

 private:
  StreamCopy& copy_;
};

// Where the headers of the bitmap in |copy| end at most: after the info
// header, whose size (file bytes 14-17) is the one length by which reading
// the headers skips bytes unread.
std::uint64_t infoHeaderEnd(StreamCopy& copy) {
  constexpr std::uint64_t kSizeField = 14;
  std::uint8_t b[4] = {};
  if (copy.readAt(kSizeField, b, sizeof b) != sizeof b) return copy.copied();
  return kSizeField +
         (std::uint64_t{b[0]} | std::uint64_t{b[1]} << 8 | std::uint64_t{b[2]} << 16 | std::uint64_t{b[3]} << 24);
}

}  // namespace

StreamedBitmap readBitmapStream(int input, UniqueFd spool, std::int32_t largestSide) {
  StreamCopy copy(input, spool.get());
  // An empty stream is an empty file, which is known only once it is read.
  copy.copyUpTo(1);
  try {
    const BitmapLayout announced = readBitmapLayout(CopyingBytes(copy));
    // The headers (at most some 4 GiB) and the pixel bytes of a picture the
    // caller takes.
    const bool taken = announced.rows.width <= largestSide && announced.rows.height <= largestSide;
    copy.copyUpTo(announced.pixelOffset + (taken ? announced.pixelBytes : 0));
  } catch (const Error&) {
    if (copy.failed()) throw;
    // Refused by what was read. A file of the stream's bytes is refused the
    // same way, or, where its headers skip more bytes than the stream has,
    // as too short: the skipped bytes are copied too, and reading the
    // headers again below decides.
    copy.copyUpTo(infoHeaderEnd(copy));
  }

  // The picture of what was copied, read as a file of those bytes is.
  const std::uint64_t read = copy.copied();
  std::shared_ptr<const BitmapBytes> bytes = openBitmapDescriptor(std::move(spool), "-");
  BitmapLayout layout = readBitmapLayout(*bytes);
  return {Picture(std::move(bytes), std::move(layout)), read};
}

}  // namespace kastelmo
