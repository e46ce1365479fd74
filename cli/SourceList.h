#pragma once

#include <string>
#include <vector>

namespace kastelmo::cli {

// The sources a list names (--files-from LIST): one per line, or with
// |nulSeparated| each ended by a NUL character (as `find -print0` writes
// them), taken as they stand; empty entries are skipped. A |list| of "-" is
// standard input.
// Errors: EFOpenError(list) when the list cannot be opened, EReadError when
// reading it fails.
std::vector<std::string> readSourceList(const std::string& list, bool nulSeparated);

}  // namespace kastelmo::cli
