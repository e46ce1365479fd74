#pragma once

// Standard input and output for a core that reads and writes files by name:
// a source of '-' is first copied into a file, a JPEG for '-' is written into
// a file and copied out from there, each in a new folder only this user can
// enter ($TMPDIR or /tmp), removed at the end. Every write to standard output
// is checked (a full device, a closed pipe).

#include <cstdint>
#include <string>
#include <string_view>

#include "base/Errors.h"

namespace kastelmo::cli {

// Writes all of |text| to the file descriptor; false when a write fails.
bool writeAll(int fd, std::string_view text);
bool writeToStandardOutput(std::string_view text);

// A file named |name| in a new private folder; the file and the folder are
// removed with this object. Errors: |Error| (with "-" as its path) when the
// folder cannot be made.
template <typename Error>
class PrivateFile {
 public:
  explicit PrivateFile(const char* name);
  ~PrivateFile();
  PrivateFile(const PrivateFile&) = delete;
  PrivateFile& operator=(const PrivateFile&) = delete;

  const std::string& path() const noexcept { return path_; }

 private:
  std::string folder_;
  std::string path_;
};

// Standard input, read to its end into a file that the core opens by path().
// Errors: EFOpenError("-") when no file can be made for it, EReadError when
// reading standard input or writing the copy fails.
class SpooledStandardInput {
 public:
  SpooledStandardInput();
  const std::string& path() const noexcept { return file_.path(); }

 private:
  PrivateFile<EFOpenError> file_;
};

// Where a JPEG bound for standard output is written (path()).
// Errors: EFCreateError("-") when no folder can be made for it.
class StandardOutputFile {
 public:
  StandardOutputFile();
  const std::string& path() const noexcept { return file_.path(); }

  // Copies the file written at path() to standard output and gives the bytes
  // copied. Errors: EWriteError when a read or a write fails.
  std::int64_t copyToStandardOutput() const;

 private:
  PrivateFile<EFCreateError> file_;
};

}  // namespace kastelmo::cli
