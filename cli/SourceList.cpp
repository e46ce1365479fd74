#include "cli/SourceList.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/Errors.h"

namespace kastelmo::cli {

namespace {

// The whole content of |fd|; false when a read fails.
bool readAll(int fd, std::string& text) {
  char block[65536];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    text.append(block, static_cast<std::size_t>(got));
  }
}

std::vector<std::string> splitSourceList(const std::string& text, bool nulSeparated) {
  const char separator = nulSeparated ? '\0' : '\n';
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) names.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

}  // namespace

std::vector<std::string> readSourceList(const std::string& list, bool nulSeparated) {
  const bool standardInput = list == "-";
  const int fd = standardInput ? 0 : ::open(list.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw EFOpenError(list);
  std::string text;
  const bool ok = readAll(fd, text);
  if (!standardInput) ::close(fd);
  if (!ok) throw EReadError();
  return splitSourceList(text, nulSeparated);
}

}  // namespace kastelmo::cli
