#include "picture/BitmapBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/Errors.h"

namespace kastelmo {

namespace {

class FileBytes final : public BitmapBytes {
 public:
  FileBytes(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~FileBytes() override { ::close(fd_); }
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  std::uint64_t size() const override { return size_; }

  std::size_t readAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) const override {
    if (offset >= size_) return 0;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
    // pread may return less than asked (at most about 2 GiB a call, or when
    // interrupted): read on until all is in or the file ends.
    std::size_t done = 0;
    while (done < n) {
      const ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
      if (got < 0) {
        if (errno == EINTR) continue;
        throw EReadError();
      }
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

 private:
  int fd_;
  std::uint64_t size_;
};

class MemoryBytes final : public BitmapBytes {
 public:
  MemoryBytes(const std::uint8_t* data, std::size_t size) : bytes_(data, data + size) {}

  std::uint64_t size() const override { return bytes_.size(); }

  std::size_t readAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) const override {
    if (offset >= bytes_.size()) return 0;
    n = std::min<std::size_t>(n, bytes_.size() - static_cast<std::size_t>(offset));
    std::memcpy(out, bytes_.data() + offset, n);
    return n;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

std::shared_ptr<const BitmapBytes> openBitmapFile(const std::string& path) {
  // O_NONBLOCK so that opening a FIFO does not wait for a writer; it is
  // refused below like every other entry that is not a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw EFOpenError(path);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw EFOpenError(path);
  }
  try {
    return std::make_shared<FileBytes>(fd, static_cast<std::uint64_t>(st.st_size));
  } catch (...) {
    ::close(fd);
    throw;
  }
}

std::shared_ptr<const BitmapBytes> bitmapBytesInMemory(const std::uint8_t* data, std::size_t size) {
  return std::make_shared<MemoryBytes>(data, size);
}

}  // namespace kastelmo
