#pragma once

// Writing a whole file safely, as its bytes come: into a new temporary file
// in the same folder (base/TemporaryFiles.h: unnamed where the file system
// allows, so that nothing is left behind even when the process is killed;
// elsewhere named and removed again on SIGTERM, SIGINT and SIGHUP), every
// write checked, synced when it replaces an existing file, then put in place:
// an unnamed file where nothing is at the destination is linked straight to
// its name; otherwise the file is given a temporary name and renamed over
// the destination. The file gets the permission bits of the regular file it
// replaces (and, written by root, its owner and group), or 0666 less the
// umask. A symbolic link at the destination is replaced by the new file; the
// file it pointed to is left alone. A FIFO or a character device at the
// destination, or one a symbolic link there leads to (/dev/stdout into a
// pipe), is written into as it is, never replaced: opened as the very FIFO or
// device that was looked at (a name swapped for a link or another file
// meanwhile is refused, with nothing written), never a regular file. No file
// is created, replaced or renamed over in /dev, /proc or /sys (only a FIFO or
// device is written into there). A writer destroyed
// before commit() removes its temporary file: a failure anywhere leaves an
// existing file untouched and no partial file behind.
//
// While a file is being written, SIGXFSZ is blocked for the thread, so that
// a write beyond the file size limit fails (EWriteError) instead of ending
// the process.

#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "jpeg/ByteSink.h"

namespace kastelmo {

// A file's access and modification times, as futimens takes them.
using FileTimes = std::array<struct timespec, 2>;

class FileWriter final : public ByteSink {
 public:
  // Nothing is created before begin() or the first write.
  explicit FileWriter(std::string path);
  ~FileWriter() override;
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Creates the temporary file, or opens the FIFO or device at the
  // destination. Errors: EFCreateError (with the path as given) when it
  // cannot be created (missing or unwritable folder, a name longer than the
  // file system takes, a destination that is a folder, a socket or a block
  // device, a regular file the user may not write, a FIFO without a reader).
  void begin() override;

  // Appends |size| bytes (creating the file first if need be). Errors: those
  // of begin(); EWriteError when the write fails (a full disk, the file
  // size limit).
  void write(const std::uint8_t* data, std::size_t size) override;

  // The file is to have |times| (set on it as written, before it takes its
  // name, so that nothing put at the name meanwhile gets them). A FIFO or
  // device written into keeps its own.
  void setTimes(const FileTimes& times) { times_ = times; }

  // Puts the file in place: created if nothing was written (a file of length
  // 0), given its times if set, synced when it replaces a file, linked or
  // renamed to the destination.
  // Errors: those of begin(); EWriteError when the sync, the close or the
  // rename fails; EFCreateError when the destination cannot be replaced.
  // A FIFO or device is only closed.
  void commit();

  // The bytes written so far (into the temporary file, or the FIFO or
  // device).
  std::int64_t bytesWritten() const noexcept { return bytesWritten_; }

 private:
  // Where the bytes go, once begun.
  enum class Target {
    UnnamedFile,  // a temporary file with no name yet
    NamedFile,    // a temporary file under a registered name of its own
    InPlace,      // the FIFO or character device at the destination itself
  };
  struct Output;

  void openInPlace(const struct stat& expected, bool throughLink);
  void putInPlace(Output& out);

  std::string path_;
  bool replaces_ = false;
  std::optional<FileTimes> times_;
  std::int64_t bytesWritten_ = 0;
  std::unique_ptr<Output> out_;
};

}  // namespace kastelmo
