#include "base/TemporaryFiles.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

namespace kastelmo {

// One entry of the registry. Slots are made as writers need them and never
// freed, so that the signal handler may walk the list at any moment; a slot
// whose file is gone is free for the next name. The name is kept in the slot
// itself: the handler touches no memory that a writer may free.
struct TemporaryNameSlot {
  std::atomic<int> state{0};  // kFree, kTaken or kInUse
  TemporaryNameSlot* next = nullptr;
  char path[PATH_MAX]{};
};

namespace {

enum : int {
  kFree = 0,   // anyone's to take
  kTaken = 1,  // taken by a thread that is about to make its file
  kInUse = 2,  // names a file that exists: removed on a signal
};

std::atomic<TemporaryNameSlot*> slots{nullptr};
// Set by the handler: no file is created any more.
std::atomic<bool> ending{false};
// Threads between creating a file and registering its name.
std::atomic<int> creating{0};

constexpr int kHandledSignals[] = {SIGTERM, SIGINT, SIGHUP};

sigset_t handledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kHandledSignals) sigaddset(&set, signal);
  return set;
}

extern "C" void removeTemporariesAndEnd(int signal) {
  const int savedErrno = errno;
  ending.store(true);
  // A thread creating a file registers it before the names are removed. The
  // wait is bounded: a creation that hangs (a dead network file system) must
  // not keep the signal from ending the process.
  for (int wait = 0; wait < 10000 && creating.load() != 0; ++wait) {
    const timespec pause{0, 100'000};
    ::nanosleep(&pause, nullptr);
  }
  for (TemporaryNameSlot* slot = slots.load(); slot != nullptr; slot = slot->next) {
    if (slot->state.load() == kInUse) ::unlink(slot->path);
  }
  // SA_RESETHAND put back the default action: raised again, the signal ends
  // the process as it would have without this handler, once the handler
  // returns (the signal is blocked until then).
  ::raise(signal);
  errno = savedErrno;
}

void installHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const int signal : kHandledSignals) {
      struct sigaction old {};
      if (::sigaction(signal, nullptr, &old) != 0) continue;
      if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
      struct sigaction remove {};
      remove.sa_handler = removeTemporariesAndEnd;
      // One handler at a time on a thread, whichever of the signals comes.
      remove.sa_mask = handledSignals();
      remove.sa_flags = SA_RESETHAND;
      ::sigaction(signal, &remove, nullptr);
    }
  });
}

// A free slot, taken, or a new one added to the list. Called outside any
// CreationSection: it may allocate.
TemporaryNameSlot* takeSlot() {
  installHandler();
  for (TemporaryNameSlot* slot = slots.load(); slot != nullptr; slot = slot->next) {
    int expected = kFree;
    if (slot->state.compare_exchange_strong(expected, kTaken)) return slot;
  }
  auto* slot = new TemporaryNameSlot;  // never freed: see TemporaryNameSlot
  slot->state.store(kTaken);
  slot->next = slots.load();
  while (!slots.compare_exchange_weak(slot->next, slot)) {
  }
  return slot;
}

// While alive, SIGTERM, SIGINT and SIGHUP are held off for this thread and
// the thread counts as creating, so the handler waits for it to register
// what it made. Once the handler has begun, no creation starts: the thread
// waits for the end of the process instead. Nothing inside may allocate or
// lock: the handler's thread may be holding the lock it would wait for.
class CreationSection {
 public:
  CreationSection() {
    const sigset_t signals = handledSignals();
    pthread_sigmask(SIG_BLOCK, &signals, &old_);
    creating.fetch_add(1);
    if (ending.load()) {
      creating.fetch_sub(1);
      for (;;) ::pause();
    }
  }
  ~CreationSection() {
    creating.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  CreationSection(const CreationSection&) = delete;
  CreationSection& operator=(const CreationSection&) = delete;

 private:
  sigset_t old_{};
};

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

// A name for a temporary file in |folder|, most likely not taken yet.
std::string temporaryName(const std::string& folder) { return folder + "/.kastelmo-" + randomSuffix() + ".tmp"; }

// The process's own view of the descriptor |fd|, to link it by.
std::string selfLink(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Links the unnamed file |fd| (also reachable as |self|) as |path|; false
// with errno set when it cannot. Allocates nothing.
bool linkByDescriptor(int fd, const std::string& self, const char* path) {
  if (::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) return true;
  if (errno == EEXIST) return false;
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

// Makes a file under a name and registers the name with it (see the top of
// TemporaryFiles.h); the only code that fills a slot.
class TemporaryNameRegistrar {
 public:
  // |make| runs inside a CreationSection and must not allocate.
  template <class Make>
  static TemporaryName make(std::string path, const Make& make) {
    if (path.size() >= PATH_MAX) {
      errno = ENAMETOOLONG;
      return {};
    }
    TemporaryNameSlot* slot = takeSlot();
    bool made = false;
    int error = 0;
    {
      CreationSection section;
      made = make(path.c_str());
      error = errno;
      if (made) {
        std::memcpy(slot->path, path.c_str(), path.size() + 1);
        slot->state.store(kInUse);
      }
    }
    if (!made) {
      slot->state.store(kFree);
      errno = error;
      return {};
    }
    return TemporaryName(std::move(path), slot);
  }
};

namespace {

// Tries names in |folder| until |make| (given a name, true when it made a
// file under it, else false with errno set) makes one that was free.
template <class Make>
TemporaryName makeUnderNewName(const std::string& folder, const Make& make) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    TemporaryName name = TemporaryNameRegistrar::make(temporaryName(folder), make);
    if (!name.empty()) return name;
    if (errno != EEXIST && errno != EINTR) return {};
  }
  return {};
}

}  // namespace

TemporaryName::TemporaryName(TemporaryName&& other) noexcept
    : path_(std::move(other.path_)), slot_(std::exchange(other.slot_, nullptr)) {}

TemporaryName& TemporaryName::operator=(TemporaryName&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    slot_ = std::exchange(other.slot_, nullptr);
  }
  return *this;
}

void TemporaryName::remove() noexcept {
  // Removed before it is forgotten: a signal in between finds the name and
  // at worst removes nothing.
  if (slot_ != nullptr) ::unlink(path_.c_str());
  forget();
}

void TemporaryName::forget() noexcept {
  if (slot_ != nullptr) slot_->state.store(kFree);
  slot_ = nullptr;
  path_.clear();
}

TemporaryFile createTemporaryFile(const std::string& folder, mode_t mode) {
  TemporaryFile file;
  file.fd.reset(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
  if (file.fd) return file;
  // A file system without unnamed files refuses O_TMPFILE (EOPNOTSUPP; a
  // kernel older than it, EISDIR or EINVAL). Other errors (no such folder, no
  // right to write in it) are the folder's: a named file would fail the same
  // way.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return file;
  int fd = -1;
  file.name = makeUnderNewName(folder, [&fd, mode](const char* path) {
    fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    return fd >= 0;
  });
  if (!file.name.empty()) file.fd.reset(fd);
  return file;
}

UniqueFd createNamelessFile(const std::string& folder) {
  TemporaryFile file = createTemporaryFile(folder, 0600);
  file.name.remove();
  return std::move(file.fd);
}

bool linkUnnamedFile(int fd, const std::string& path) { return linkByDescriptor(fd, selfLink(fd), path.c_str()); }

TemporaryName linkUnnamedFileTemporarily(int fd, const std::string& folder) {
  const std::string self = selfLink(fd);
  return makeUnderNewName(folder, [fd, &self](const char* path) { return linkByDescriptor(fd, self, path); });
}

}  // namespace kastelmo
