#include "cli/SourceList.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string_view>

#include "base/Errors.h"

namespace kastelmo::cli {

namespace {

constexpr std::size_t kBlock = 65536;
// The longest name a path can be: PATH_MAX counts its ending NUL.
constexpr std::size_t kLongestName = PATH_MAX - 1;
constexpr std::size_t kEmptyInARow = 4096;

std::string quoted(const std::string& list) { return list == "-" ? "standard input" : "'" + list + "'"; }

}  // namespace

SourceListReader::SourceListReader(const std::string& list, bool nulSeparated)
    : list_(list), nulSeparated_(nulSeparated) {
  if (list != "-") {
    owned_.reset(::open(list.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!owned_) throw EFOpenError(list);
    fd_ = owned_.get();
  }
}

bool SourceListReader::fill() {
  if (ended_) return false;
  // What is left of the block (the start of a name) moves to its front.
  block_.erase(0, at_);
  at_ = 0;
  const std::size_t kept = block_.size();
  block_.resize(kept + kBlock);
  for (;;) {
    const ssize_t got = ::read(fd_, block_.data() + kept, kBlock);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      block_.resize(kept);
      throw EReadError();
    }
    block_.resize(kept + static_cast<std::size_t>(got));
    if (got == 0) ended_ = true;
    return got > 0;
  }
}

std::optional<std::string> SourceListReader::next() {
  // Without -0 a NUL character is looked for too: it is no part of a name.
  const std::string_view stops = nulSeparated_ ? std::string_view("\0", 1) : std::string_view("\n\0", 2);
  std::size_t empty = 0;
  for (;;) {
    std::size_t searched = at_;
    std::size_t end = 0;
    const auto tooLong = [&] {
      return NotAList(quoted(list_) + " is no list of file names: it holds more than " + std::to_string(kLongestName) +
                      " bytes without a " + (nulSeparated_ ? "NUL character" : "line's end"));
    };
    while ((end = std::string_view(block_).find_first_of(stops, searched)) == std::string_view::npos) {
      if (block_.size() - at_ > kLongestName) throw tooLong();
      searched = block_.size() - at_;  // fill() moves the name to the block's front
      if (!fill()) {
        if (at_ == block_.size()) return std::nullopt;
        end = block_.size();  // the last name has no separator after it
        break;
      }
    }
    if (end < block_.size() && block_[end] != (nulSeparated_ ? '\0' : '\n')) {
      throw NotAList(quoted(list_) +
                     " is no list of lines: it holds a NUL character, which no file name has (with -0 the names "
                     "end with NUL characters)");
    }
    if (end - at_ > kLongestName) throw tooLong();
    std::string_view name(block_.data() + at_, end - at_);
    at_ = std::min(end + 1, block_.size());
    // A list written on Windows ends its lines with CR LF.
    if (!nulSeparated_ && !name.empty() && name.back() == '\r') name.remove_suffix(1);
    if (!name.empty()) return std::string(name);
    if (++empty >= kEmptyInARow) {
      throw NotAList(quoted(list_) + " is no list of file names: " + std::to_string(kEmptyInARow) +
                     " empty names in a row");
    }
  }
}

}  // namespace kastelmo::cli
