#include "jpeg/FileWriter.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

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

// The named temporary files that exist right now, so that SIGTERM and SIGINT
// can remove them before the process ends. Each writer takes a slot of its
// own; the handler reads only the slots in use. Names are stored in the slots
// themselves: the handler touches no memory that a writer may free.
struct NameSlot {
  std::atomic<int> state{0};  // kFree, kFilling or kInUse
  char name[PATH_MAX];
};
enum : int { kFree = 0, kFilling = 1, kInUse = 2 };
constexpr int kNameSlots = 64;
NameSlot nameSlots[kNameSlots];

extern "C" void removeTemporariesAndEnd(int signal) {
  const int savedErrno = errno;
  for (NameSlot& slot : nameSlots)
    if (slot.state.load() == kInUse) ::unlink(slot.name);
  // SA_RESETHAND put back the default action: raised again, the signal ends
  // the process as it would have without this handler, once the handler returns.
  ::raise(signal);
  errno = savedErrno;
}

// Installs the handler for SIGTERM and SIGINT, for each only where the
// process left the default action (a handler of the program's own, or an
// ignored signal, stays as it is).
void removeTemporariesOnSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const int signal : {SIGTERM, SIGINT}) {
      struct sigaction old {};
      if (::sigaction(signal, nullptr, &old) != 0) continue;
      if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
      struct sigaction remove {};
      remove.sa_handler = removeTemporariesAndEnd;
      sigemptyset(&remove.sa_mask);
      remove.sa_flags = SA_RESETHAND;
      ::sigaction(signal, &remove, nullptr);
    }
  });
}

// Puts |name| where the signal handler finds it; returns the slot, or -1 when
// none is free or the name does not fit (the file is then only removed by
// the writer itself).
int rememberName(const std::string& name) {
  if (name.size() >= PATH_MAX) return -1;
  removeTemporariesOnSignals();
  for (int i = 0; i < kNameSlots; ++i) {
    int expected = kFree;
    if (!nameSlots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(nameSlots[i].name, name.c_str(), name.size() + 1);
    nameSlots[i].state.store(kInUse);
    return i;
  }
  return -1;
}

void forgetName(int slot) {
  if (slot >= 0) nameSlots[slot].state.store(kFree);
}

bool namedOnly = false;

// A name for a temporary file in |folder| that is not taken yet.
std::string temporaryName(const std::string& folder) { return folder + "/.kastelmo-" + randomSuffix() + ".tmp"; }

}  // namespace

namespace testing_only {
void useNamedTemporaryFiles(bool named) { namedOnly = named; }
}  // namespace testing_only

// Where the bytes go: a temporary file that is renamed over the destination
// at commit, or the destination itself when it is a FIFO or a character
// device. The temporary file is unnamed where the file system allows it (it
// vanishes with the process, however that ends) and gets a name only at
// commit; elsewhere it is named from the start and removed again on SIGTERM
// and SIGINT. Whatever has a name and was not renamed into place is removed
// when this goes.
struct FileWriter::Temporary {
  FileSizeSignalBlock noSignal;
  int fd = -1;
  bool direct = false;  // writing into the destination itself
  std::string name;     // the temporary file's name, once it has one
  int slot = -1;        // where the signal handler finds |name|

  // Creates a new file in |folder|: unnamed, or where the file system cannot
  // do that, under a name that did not exist before (O_EXCL) and is not
  // reached through a link (O_NOFOLLOW). Returns false when none can be made.
  bool create(const std::string& folder, mode_t mode) {
    if (!namedOnly) {
      fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
      if (fd >= 0) return true;
      // Other errors (no such folder, no right to write in it) are the
      // folder's: a named file would fail the same way.
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      nameFile(temporaryName(folder));
      fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd >= 0) return true;
      const int error = errno;
      unnameFile();
      if (error != EEXIST && error != EINTR) return false;
    }
    return false;
  }

  // Gives the unnamed file a name in |folder| (a named one keeps its own).
  // Linking by the descriptor itself may need privileges; the process's own
  // view of it in /proc does not. Returns false when neither works.
  bool link(const std::string& folder) {
    if (!name.empty()) return true;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
      nameFile(temporaryName(folder));
      if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
      if (errno != EEXIST && ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
      }
      const int error = errno;
      unnameFile();
      if (error != EEXIST) return false;
    }
    return false;
  }

  ~Temporary() {
    if (fd >= 0) ::close(fd);
    if (!name.empty()) ::unlink(name.c_str());
    forgetName(slot);
  }

  // Closes the file; false when the close reports an error (a delayed write
  // failure on some file systems).
  bool close() {
    const int closing = fd;
    fd = -1;
    return ::close(closing) == 0;
  }

  // The file is now called |newName|, or (unnameFile) called nothing that
  // must be removed.
  void nameFile(std::string newName) {
    name = std::move(newName);
    slot = rememberName(name);
  }
  void unnameFile() {
    name.clear();
    forgetName(slot);
    slot = -1;
  }
};

FileWriter::FileWriter(std::string path) : path_(std::move(path)) {}

FileWriter::~FileWriter() = default;

void FileWriter::begin() {
  if (temp_) return;
  // A path ending in '/' names a folder, never a file to create.
  if (path_.empty() || path_.back() == '/') throw EFCreateError(path_);

  // A name longer than the folder's file system takes cannot be created;
  // found out before anything is written.
  const std::string folder = folderOf(path_);
  const std::string::size_type slash = path_.rfind('/');
  const std::size_t nameLength = slash == std::string::npos ? path_.size() : path_.size() - slash - 1;
  const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (nameLength > static_cast<std::size_t>(nameMax > 0 ? nameMax : NAME_MAX)) throw EFCreateError(path_);

  // What the new file replaces. A regular file that the user may write
  // passes on its permission bits (and, for root, its owner) and is synced
  // for; a symbolic link is replaced by the new file itself (the file it
  // points to is not written), like a new file it gets 0666 less the umask.
  // A FIFO or a character device is written into as it is, never replaced;
  // nothing else (a folder, a socket, a block device) can be written.
  bool keepMode = false;
  mode_t mode = 0666;
  struct stat existing {};
  if (::lstat(path_.c_str(), &existing) == 0) {
    if (S_ISFIFO(existing.st_mode) || S_ISCHR(existing.st_mode)) {
      openDirect();
      return;
    }
    if (!S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) throw EFCreateError(path_);
    if (S_ISREG(existing.st_mode) && ::faccessat(AT_FDCWD, path_.c_str(), W_OK, AT_EACCESS) != 0) {
      throw EFCreateError(path_);
    }
    replaces_ = true;
    if (S_ISREG(existing.st_mode)) {
      keepMode = true;
      mode = existing.st_mode & 0777;
    }
  } else if (errno != ENOENT) {
    // The system refuses the path itself (too long, a file where a folder
    // should be, a folder that cannot be searched).
    throw EFCreateError(path_);
  }

  auto temp = std::make_unique<Temporary>();
  // A replacing file starts private and gets the old bits before any byte is
  // written; a new one is created with 0666 and the umask applies.
  if (!temp->create(folder, keepMode ? 0600 : 0666)) throw EFCreateError(path_);
  if (keepMode) {
    // Root replacing another user's file gives the new one the same owner
    // and group (before the bits: a change of owner clears set-id bits).
    if (::geteuid() == 0) ::fchown(temp->fd, existing.st_uid, existing.st_gid);
    ::fchmod(temp->fd, mode);  // where bits cannot be set, the file stays private
  }
  temp_ = std::move(temp);
}

// Opens the FIFO or device at the destination for writing, as it is. A FIFO
// without a reader is not waited on: the open fails at once.
void FileWriter::openDirect() {
  auto temp = std::make_unique<Temporary>();
  temp->direct = true;
  temp->fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (temp->fd < 0) throw EFCreateError(path_);
  const int flags = ::fcntl(temp->fd, F_GETFL);
  if (flags < 0 || ::fcntl(temp->fd, F_SETFL, flags & ~O_NONBLOCK) != 0) throw EFCreateError(path_);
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
  if (temp_->direct) {
    if (!temp_->close()) throw EWriteError();
    temp_.reset();
    return;
  }
  if (replaces_ && ::fsync(temp_->fd) != 0) throw EWriteError();
  if (!temp_->link(folderOf(path_))) throw EFCreateError(path_);
  if (!temp_->close()) throw EWriteError();
  if (::rename(temp_->name.c_str(), path_.c_str()) != 0) {
    // The entry cannot be replaced (it became a folder, or the folder's
    // sticky bit protects another user's file): the file cannot be created.
    if (errno == EISDIR || errno == EACCES || errno == EPERM || errno == ENOTDIR || errno == ENAMETOOLONG) {
      throw EFCreateError(path_);
    }
    throw EWriteError();
  }
  temp_->unnameFile();  // it has its final name: nothing to remove
  temp_.reset();
}

}  // namespace kastelmo
