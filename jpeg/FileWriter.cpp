#include "jpeg/FileWriter.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/Errors.h"
#include "base/TemporaryFiles.h"
#include "base/WriteAll.h"

namespace kastelmo {

namespace {

// The folder a path names its file in ("." for a bare name).
std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The detail of a destination that was swapped for something else between
// the look at it and its opening.
constexpr const char* kChangedDetail = "the destination changed while it was being opened";

bool isFifoOrDevice(const struct stat& st) { return S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode); }

// Whether |folder| is the system's folder of devices, processes or kernel
// objects, or inside one: no file is ever created, replaced or renamed over
// there (/dev/shm, a plain shared-memory file system, is not one of them).
bool isSystemFolder(const std::string& folder) {
  char resolved[PATH_MAX];
  if (::realpath(folder.c_str(), resolved) == nullptr) return false;  // then nothing can be created there anyway
  const std::string_view path(resolved);
  const auto under = [&](std::string_view root) {
    return path == root || (path.starts_with(root) && path[root.size()] == '/');
  };
  if (under("/dev/shm")) return false;
  if (under("/dev") || under("/proc") || under("/sys")) return true;
  struct statfs fs {};
  if (::statfs(resolved, &fs) != 0) return false;
  return fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC || fs.f_type == DEVPTS_SUPER_MAGIC;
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

// What the writer writes into; whatever has a name and was not put in place
// is removed when this goes.
struct FileWriter::Output {
  explicit Output(Target target) : target(target) {}

  FileSizeSignalBlock noSignal;
  Target target;
  UniqueFd fd;
  TemporaryName name;  // NamedFile: the temporary file's name
};

FileWriter::FileWriter(std::string path) : path_(std::move(path)) {}

FileWriter::~FileWriter() = default;

void FileWriter::begin() {
  if (out_) return;
  // A path ending in '/' names a folder, never a file to create.
  if (path_.empty() || path_.back() == '/') throw EFCreateError(path_, SystemError{EISDIR});

  // A name longer than the folder's file system takes cannot be created;
  // found out before anything is written.
  const std::string folder = folderOf(path_);
  const std::string::size_type slash = path_.rfind('/');
  const std::size_t nameLength = slash == std::string::npos ? path_.size() : path_.size() - slash - 1;
  const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (nameLength > static_cast<std::size_t>(nameMax > 0 ? nameMax : NAME_MAX)) {
    throw EFCreateError(path_, SystemError{ENAMETOOLONG});
  }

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
    if (isFifoOrDevice(existing)) {
      openInPlace(existing, false);
      return;
    }
    if (S_ISLNK(existing.st_mode)) {
      // A link to a FIFO or device (/dev/stdout into a pipe, a terminal) is
      // written through; a link to anything else is replaced.
      struct stat target {};
      if (::stat(path_.c_str(), &target) == 0 && isFifoOrDevice(target)) {
        openInPlace(target, true);
        return;
      }
    }
    if (S_ISDIR(existing.st_mode)) throw EFCreateError(path_, SystemError{EISDIR});
    if (!S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) throw EFCreateError(path_);
    if (S_ISREG(existing.st_mode) && ::faccessat(AT_FDCWD, path_.c_str(), W_OK, AT_EACCESS) != 0) {
      throw EFCreateError(path_, SystemError{errno});
    }
    replaces_ = true;
    if (S_ISREG(existing.st_mode)) {
      keepMode = true;
      mode = existing.st_mode & 0777;
    }
  } else if (errno != ENOENT) {
    // The system refuses the path itself (too long, a file where a folder
    // should be, a folder that cannot be searched).
    throw EFCreateError(path_, SystemError{errno});
  }
  if (isSystemFolder(folder)) {
    throw EFCreateError(path_, "only a FIFO or device is written into under " + folder + "; no file is made there");
  }

  // SIGXFSZ is blocked before the file exists.
  auto out = std::make_unique<Output>(Target::UnnamedFile);
  // A replacing file starts private and gets the old bits before any byte is
  // written; a new one is created with 0666 and the umask applies.
  TemporaryFile file = createTemporaryFile(folder, keepMode ? 0600 : 0666);
  if (!file.fd) throw EFCreateError(path_, SystemError{errno});
  out->target = file.name.empty() ? Target::UnnamedFile : Target::NamedFile;
  out->fd = std::move(file.fd);
  out->name = std::move(file.name);
  if (keepMode) {
    // Root replacing another user's file gives the new one the same owner
    // and group (before the bits: a change of owner clears set-id bits).
    if (::geteuid() == 0) ::fchown(out->fd.get(), existing.st_uid, existing.st_gid);
    ::fchmod(out->fd.get(), mode);  // where bits cannot be set, the file stays private
  }
  out_ = std::move(out);
}

// Opens the FIFO or device at the destination for writing, as it is: the
// very object |expected| describes (a destination swapped for another file
// meanwhile is refused, and nothing is written into it). A link is followed
// only when |throughLink|; a regular file is never opened here. A FIFO
// without a reader is not waited on: the open fails at once.
void FileWriter::openInPlace(const struct stat& expected, bool throughLink) {
  auto out = std::make_unique<Output>(Target::InPlace);
  const int follow = throughLink ? 0 : O_NOFOLLOW;
  out->fd.reset(::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | follow));
  if (!out->fd) {
    // A link where the FIFO or device was (O_NOFOLLOW refuses it).
    if (errno == ELOOP && !throughLink) throw EFCreateError(path_, kChangedDetail);
    throw EFCreateError(path_, SystemError{errno});
  }
  // Opening wrote nothing (no O_CREAT, no O_TRUNC): whatever else came to
  // the name is closed untouched.
  struct stat opened {};
  if (::fstat(out->fd.get(), &opened) != 0 || !isFifoOrDevice(opened) || opened.st_dev != expected.st_dev ||
      opened.st_ino != expected.st_ino || (opened.st_mode & S_IFMT) != (expected.st_mode & S_IFMT)) {
    throw EFCreateError(path_, kChangedDetail);
  }
  const int flags = ::fcntl(out->fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(out->fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) throw EFCreateError(path_);
  out_ = std::move(out);
}

void FileWriter::write(const std::uint8_t* data, std::size_t size) {
  begin();
  const WriteAllResult result = writeAll(out_->fd.get(), data, size);
  bytesWritten_ += static_cast<std::int64_t>(result.written);
  if (!result.complete) throw EWriteError(SystemError{result.error});
}

void FileWriter::commit() {
  begin();
  if (out_->target == Target::InPlace) {
    if (!out_->fd.close()) throw EWriteError(SystemError{errno});
  } else {
    // Times that cannot be set leave the file as written: it is still the JPEG.
    if (times_) ::futimens(out_->fd.get(), times_->data());
    putInPlace(*out_);
  }
  out_.reset();
}

// Gives the complete temporary file the destination's name.
void FileWriter::putInPlace(Output& out) {
  if (replaces_ && ::fsync(out.fd.get()) != 0) throw EWriteError(SystemError{errno});
  if (out.target == Target::UnnamedFile) {
    if (!replaces_) {
      // Nothing was at the destination: the file is linked straight to its
      // name, and has no other name on the way.
      struct stat linked {};
      if (linkUnnamedFile(out.fd.get(), path_)) {
        const bool known = ::fstat(out.fd.get(), &linked) == 0;
        if (out.fd.close()) return;
        // The close reported a failed write: the file just linked goes,
        // unless another has taken its place meanwhile.
        struct stat now {};
        if (known && ::lstat(path_.c_str(), &now) == 0 && now.st_dev == linked.st_dev && now.st_ino == linked.st_ino) {
          ::unlink(path_.c_str());
        }
        throw EWriteError();
      }
      // A file came to the destination meanwhile: it is replaced as any.
      if (errno != EEXIST) throw EFCreateError(path_, SystemError{errno});
    }
    out.name = linkUnnamedFileTemporarily(out.fd.get(), folderOf(path_));
    if (out.name.empty()) throw EFCreateError(path_);
  }
  if (!out.fd.close()) throw EWriteError(SystemError{errno});
  // A FIFO, device or folder put at the name since the look in begin() is
  // not replaced (the window left is from here to the rename).
  struct stat now {};
  if (::lstat(path_.c_str(), &now) == 0 && (isFifoOrDevice(now) || S_ISDIR(now.st_mode))) {
    throw EFCreateError(path_, kChangedDetail);
  }
  if (::rename(out.name.path().c_str(), path_.c_str()) != 0) {
    // The entry cannot be replaced (it became a folder, or the folder's
    // sticky bit protects another user's file): the file cannot be created.
    if (errno == EISDIR || errno == EACCES || errno == EPERM || errno == ENOTDIR || errno == ENAMETOOLONG) {
      throw EFCreateError(path_, SystemError{errno});
    }
    throw EWriteError(SystemError{errno});
  }
  out.name.forget();  // it has its final name: nothing to remove
}

}  // namespace kastelmo
