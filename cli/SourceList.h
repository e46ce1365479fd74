#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/UniqueFd.h"

namespace kastelmo::cli {

// Data that is no list of names: the message says what was found.
class NotAList : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The sources a list names (--files-from LIST), read as they are asked for,
// a block at a time: one per line, or with |nulSeparated| each ended by a NUL
// character (as `find -print0` writes them), taken as they stand, but for one
// carriage return ending a line (a list written on Windows); empty entries
// are skipped. A |list| of "-" is standard input. Memory is one block and
// one name, whatever the list's length.
//
// Data that cannot be a list ends it with NotAList at once, whatever follows:
// a name longer than a path may be (PATH_MAX, 4096 bytes with its end: as
// /dev/zero or a picture given as the list), a NUL character in a list of
// lines (no file name holds one: the list wanted -0), or 4096 empty entries
// in a row (NUL characters and no name, as /dev/zero with -0).
class SourceListReader {
 public:
  // Errors: EFOpenError(list) when the list cannot be opened.
  SourceListReader(const std::string& list, bool nulSeparated);

  // The next name, or none at the list's end.
  // Errors: EReadError when reading fails; NotAList.
  std::optional<std::string> next();

  const std::string& list() const noexcept { return list_; }

 private:
  bool fill();

  std::string list_;
  bool nulSeparated_;
  UniqueFd owned_;  // none for standard input
  int fd_ = 0;
  std::string block_;
  std::size_t at_ = 0;  // the first byte of block_ not taken
  bool ended_ = false;
};

}  // namespace kastelmo::cli
