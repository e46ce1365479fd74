#pragma once

// Writing a whole file safely, as its bytes come: into a new temporary file
// in the same folder (unnamed where the file system allows, so that nothing
// is left behind even when the process is killed; elsewhere created
// exclusively, never through a link, and removed again on SIGTERM and
// SIGINT), every write checked, synced when it replaces an existing file,
// then named and renamed over the destination. The file gets the permission
// bits of the regular file it replaces (and, written by root, its owner and
// group), or 0666 less the umask. A symbolic link at the destination is
// replaced by the new file; the file it pointed to is left alone. A FIFO or a
// character device at the destination is written into as it is, never
// replaced. A writer destroyed before commit() removes its temporary file: a
// failure anywhere leaves an existing file untouched and no partial file
// behind.
//
// While a file is being written, SIGXFSZ is blocked for the thread, so that
// a write beyond the file size limit fails (EWriteError) instead of ending
// the process.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "jpeg/ByteSink.h"

namespace kastelmo {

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

  // Puts the file in place: created if nothing was written (a file of length
  // 0), synced when it replaces a file, renamed over the destination.
  // Errors: those of begin(); EWriteError when the sync, the close or the
  // rename fails; EFCreateError when the destination cannot be replaced.
  // A FIFO or device is only closed.
  void commit();

 private:
  struct Temporary;

  void openDirect();

  std::string path_;
  bool replaces_ = false;
  std::unique_ptr<Temporary> temp_;
};

// For the tests: with true, every writer uses a named temporary file from
// the start, as on a file system without unnamed files.
namespace testing_only {
void useNamedTemporaryFiles(bool named);
}  // namespace testing_only

}  // namespace kastelmo
