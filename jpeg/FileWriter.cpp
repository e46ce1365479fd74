#include "jpeg/FileWriter.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

#include "base/Errors.h"

namespace kastelmo {

namespace {

// The folder a path names its file in ("." for a bare name).
std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string randomSuffix() {
  unsigned char bytes[8];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  if (got < sizeof bytes) {
    // No random source: the clock and the process id still vary, and a name
    // that is taken is simply tried again.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) ^
                                   (static_cast<unsigned long long>(now.tv_sec) << 20) ^
                                   (static_cast<unsigned long long>(getpid()) << 40);
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(mix >> (8 * i));
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// The temporary file: removed again unless it was renamed into place.
class TempFile {
 public:
  // Creates a new file in |folder| that did not exist before (O_EXCL) and is
  // not reached through a link (O_NOFOLLOW). Returns false when none can be made.
  bool create(const std::string& folder, mode_t mode) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = folder + "/.kastelmo-" + randomSuffix() + ".tmp";
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd >= 0) {
        fd_ = fd;
        name_ = std::move(name);
        return true;
      }
      if (errno != EEXIST && errno != EINTR) return false;
    }
    return false;
  }

  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!name_.empty()) ::unlink(name_.c_str());
  }

  int fd() const noexcept { return fd_; }
  const std::string& name() const noexcept { return name_; }

  // Closes the file; false when the close reports an error (a delayed write
  // failure on some file systems).
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

  // The file now has its final name: nothing to remove any more.
  void keep() { name_.clear(); }

 private:
  int fd_ = -1;
  std::string name_;
};

// While alive, SIGXFSZ is blocked for this thread, so a write beyond the file
// size limit (RLIMIT_FSIZE) fails with EFBIG instead of ending the process.
// A signal raised meanwhile is taken off before the old mask comes back.
class FileSizeSignalBlock {
 public:
  FileSizeSignalBlock() {
    sigemptyset(&xfsz_);
    sigaddset(&xfsz_, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &xfsz_, &old_);
  }
  ~FileSizeSignalBlock() {
    if (!sigismember(&old_, SIGXFSZ)) {
      const timespec now{};
      while (sigtimedwait(&xfsz_, nullptr, &now) == SIGXFSZ) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  FileSizeSignalBlock(const FileSizeSignalBlock&) = delete;
  FileSizeSignalBlock& operator=(const FileSizeSignalBlock&) = delete;

 private:
  sigset_t xfsz_{};
  sigset_t old_{};
};

// Writes every piece; short writes go on where they stopped.
bool writeAll(int fd, std::span<const std::span<const std::uint8_t>> pieces) {
  std::vector<iovec> pending;
  pending.reserve(pieces.size());
  for (const auto& piece : pieces) {
    if (!piece.empty()) pending.push_back({const_cast<std::uint8_t*>(piece.data()), piece.size()});
  }
  std::size_t first = 0;
  while (first < pending.size()) {
    const int count = static_cast<int>(std::min<std::size_t>(pending.size() - first, IOV_MAX));
    const ssize_t written = ::writev(fd, pending.data() + first, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) return false;  // nothing stored and no error: do not spin
    auto left = static_cast<std::size_t>(written);
    while (left > 0 && left >= pending[first].iov_len) {
      left -= pending[first].iov_len;
      ++first;
    }
    if (left > 0) {
      pending[first].iov_base = static_cast<std::uint8_t*>(pending[first].iov_base) + left;
      pending[first].iov_len -= left;
    }
  }
  return true;
}

}  // namespace

void writeWholeFile(const std::string& path, std::span<const std::span<const std::uint8_t>> pieces) {
  // A path ending in '/' names a folder, never a file to create.
  if (path.empty() || path.back() == '/') throw EFCreateError(path);

  // What the new file replaces. A regular file passes on its permission bits
  // and is synced for; a symbolic link is replaced by the new file itself
  // (the file it points to is not written), like a new file it gets 0666
  // less the umask; a folder cannot be replaced.
  bool replaces = false;
  bool keepMode = false;
  mode_t mode = 0666;
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) throw EFCreateError(path);
    replaces = true;
    if (!S_ISLNK(existing.st_mode)) {
      keepMode = true;
      mode = existing.st_mode & 0777;
    }
  }

  TempFile temp;
  // A replacing file starts private and gets the old bits before any byte is
  // written; a new one is created with 0666 and the umask applies.
  if (!temp.create(folderOf(path), keepMode ? 0600 : 0666)) throw EFCreateError(path);
  if (keepMode) ::fchmod(temp.fd(), mode);  // where bits cannot be set, the file stays private

  {
    FileSizeSignalBlock noSignal;
    if (!writeAll(temp.fd(), pieces)) throw EWriteError();
  }
  if (replaces && ::fsync(temp.fd()) != 0) throw EWriteError();
  if (!temp.close()) throw EWriteError();
  if (::rename(temp.name().c_str(), path.c_str()) != 0) {
    // The entry cannot be replaced (it became a folder, or the folder's
    // sticky bit protects another user's file): the file cannot be created.
    if (errno == EISDIR || errno == EACCES || errno == EPERM || errno == ENOTDIR) throw EFCreateError(path);
    throw EWriteError();
  }
  temp.keep();
}

void writeWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> piece(data, size);
  writeWholeFile(path, std::span<const std::span<const std::uint8_t>>(&piece, 1));
}

}  // namespace kastelmo
