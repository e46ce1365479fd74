#pragma once

// Temporary files that do not outlive the process. Where the file system
// allows it a temporary file has no name at all (O_TMPFILE): it vanishes with
// its last descriptor, however the process ends. Elsewhere it is named
// (".kastelmo-<16 hex digits>.tmp", created exclusively, never through a
// link), and the name is registered with a handler of SIGTERM, SIGINT and
// SIGHUP that removes every registered name before the signal ends the
// process (SIGKILL cannot be handled: a named file is then left).
//
// The registry is safe by construction: a name is registered only once its
// file exists, so it never names another process's file, and the three
// signals are held off for the thread between creating the file and
// registering its name (as coreutils sort does around its temporary files),
// so no signal finds a file whose name is not registered yet. When one of
// the signals comes, the handler first stops new files (a thread about to
// create one waits for the end instead), lets the threads creating one
// register it, removes every registered name, then lets the signal end the
// process as it would have without the handler. The handler is installed
// with the first named file, for each signal only where the process left
// the default action (a handler of the program's own, or an ignored signal,
// stays as it is).

#include <sys/types.h>

#include <string>
#include <utility>

#include "base/UniqueFd.h"

namespace kastelmo {

struct TemporaryNameSlot;

// The registered name of a named temporary file that exists. The file is
// removed under this name when the object goes, unless forget() was called
// after it was renamed into place.
class TemporaryName {
 public:
  TemporaryName() noexcept = default;
  ~TemporaryName() { remove(); }
  TemporaryName(TemporaryName&& other) noexcept;
  TemporaryName& operator=(TemporaryName&& other) noexcept;
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;

  bool empty() const noexcept { return slot_ == nullptr; }
  const std::string& path() const noexcept { return path_; }

  // Removes the file under this name (if it still has it) and forgets the name.
  void remove() noexcept;
  // The file now has another name (it was renamed): forgets this one,
  // removing nothing.
  void forget() noexcept;

 private:
  friend class TemporaryNameRegistrar;
  TemporaryName(std::string path, TemporaryNameSlot* slot) noexcept : path_(std::move(path)), slot_(slot) {}

  std::string path_;
  TemporaryNameSlot* slot_ = nullptr;
};

struct TemporaryFile {
  UniqueFd fd;         // open for reading and writing; invalid when none could be made
  TemporaryName name;  // empty for an unnamed file
};

// A new empty file in |folder|, with |mode| less the umask: unnamed where the
// file system allows it, else named and registered. Its descriptor is invalid
// when no file can be made (errno says why: no such folder, no right to write
// in it, ...).
TemporaryFile createTemporaryFile(const std::string& folder, mode_t mode);

// A new empty file in |folder| (mode 0600) that has no name from the moment
// this returns: unnamed, or, made named, removed again at once. Invalid when
// none can be made (errno says why).
UniqueFd createNamelessFile(const std::string& folder);

// Gives the unnamed file open at |fd| the name |path|, which must not exist
// yet: false when it cannot, with errno EEXIST when the name is taken.
// Linking by the descriptor itself may need a privilege; the process's own
// view of the descriptor in /proc does not, and is tried next.
bool linkUnnamedFile(int fd, const std::string& path);

// Gives the unnamed file open at |fd| a new temporary name in |folder|,
// registered; empty when none can be made.
TemporaryName linkUnnamedFileTemporarily(int fd, const std::string& folder);

}  // namespace kastelmo
