#include "jpeg/FileWriter.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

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

}  // namespace

// The temporary file: removed again unless it was renamed into place.
struct FileWriter::Temporary {
  FileSizeSignalBlock noSignal;
  int fd = -1;
  std::string name;

  // Creates a new file in |folder| that did not exist before (O_EXCL) and is
  // not reached through a link (O_NOFOLLOW). Returns false when none can be made.
  bool create(const std::string& folder, mode_t mode) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string candidate = folder + "/.kastelmo-" + randomSuffix() + ".tmp";
      const int opened = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (opened >= 0) {
        fd = opened;
        name = std::move(candidate);
        return true;
      }
      if (errno != EEXIST && errno != EINTR) return false;
    }
    return false;
  }

  ~Temporary() {
    if (fd >= 0) ::close(fd);
    if (!name.empty()) ::unlink(name.c_str());
  }

  // Closes the file; false when the close reports an error (a delayed write
  // failure on some file systems).
  bool close() {
    const int closing = fd;
    fd = -1;
    return ::close(closing) == 0;
  }
};

FileWriter::FileWriter(std::string path) : path_(std::move(path)) {}

FileWriter::~FileWriter() = default;

void FileWriter::begin() {
  if (temp_) return;
  // A path ending in '/' names a folder, never a file to create.
  if (path_.empty() || path_.back() == '/') throw EFCreateError(path_);

  // What the new file replaces. A regular file passes on its permission bits
  // and is synced for; a symbolic link is replaced by the new file itself
  // (the file it points to is not written), like a new file it gets 0666
  // less the umask; a folder cannot be replaced.
  bool keepMode = false;
  mode_t mode = 0666;
  struct stat existing {};
  if (::lstat(path_.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) throw EFCreateError(path_);
    replaces_ = true;
    if (!S_ISLNK(existing.st_mode)) {
      keepMode = true;
      mode = existing.st_mode & 0777;
    }
  }

  auto temp = std::make_unique<Temporary>();
  // A replacing file starts private and gets the old bits before any byte is
  // written; a new one is created with 0666 and the umask applies.
  if (!temp->create(folderOf(path_), keepMode ? 0600 : 0666)) throw EFCreateError(path_);
  if (keepMode) ::fchmod(temp->fd, mode);  // where bits cannot be set, the file stays private
  temp_ = std::move(temp);
}

void FileWriter::write(const std::uint8_t* data, std::size_t size) {
  begin();
  while (size > 0) {
    const ssize_t written = ::write(temp_->fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw EWriteError();
    }
    if (written == 0) throw EWriteError();  // nothing stored and no error: do not spin
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void FileWriter::commit() {
  begin();
  if (replaces_ && ::fsync(temp_->fd) != 0) throw EWriteError();
  if (!temp_->close()) throw EWriteError();
  if (::rename(temp_->name.c_str(), path_.c_str()) != 0) {
    // The entry cannot be replaced (it became a folder, or the folder's
    // sticky bit protects another user's file): the file cannot be created.
    if (errno == EISDIR || errno == EACCES || errno == EPERM || errno == ENOTDIR) throw EFCreateError(path_);
    throw EWriteError();
  }
  temp_->name.clear();  // it has its final name: nothing to remove
  temp_.reset();
}

}  // namespace kastelmo
