#pragma once

// Writing a whole file safely, as its bytes come: into a new temporary file
// in the same folder (created exclusively, never through a link), every
// write checked, synced when it replaces an existing file, then renamed over
// the destination. The file gets the permission bits of the regular file it
// replaces, or 0666 less the umask. A symbolic link at the destination is
// replaced by the new file; the file it pointed to is left alone. A writer
// destroyed before commit() removes its temporary file: a failure anywhere
// leaves an existing file untouched and no partial file behind.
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

  // Creates the temporary file. Errors: EFCreateError (with the path as
  // given) when it cannot be created (missing or unwritable folder, the path
  // names a folder).
  void begin() override;

  // Appends |size| bytes (creating the file first if need be). Errors: those
  // of begin(); EWriteError when the write fails (a full disk, the file
  // size limit).
  void write(const std::uint8_t* data, std::size_t size) override;

  // Puts the file in place: created if nothing was written (a file of length
  // 0), synced when it replaces a file, renamed over the destination.
  // Errors: those of begin(); EWriteError when the sync, the close or the
  // rename fails; EFCreateError when the destination cannot be replaced.
  void commit();

 private:
  struct Temporary;

  std::string path_;
  bool replaces_ = false;
  std::unique_ptr<Temporary> temp_;
};

}  // namespace kastelmo
