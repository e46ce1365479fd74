#include "cli/StandardStreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace kastelmo::cli {

namespace {

constexpr std::size_t kCopyBlock = std::size_t{1} << 20;

// $TMPDIR, or /tmp when it is not set.
std::string temporaryFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// Reads what is left of |from| into |to|; false when a read or a write fails.
bool copyAll(int from, int to) {
  std::vector<char> block(kCopyBlock);
  for (;;) {
    const ssize_t got = ::read(from, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!writeAll(to, std::string_view(block.data(), static_cast<std::size_t>(got)))) return false;
  }
}

}  // namespace

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool writeToStandardOutput(std::string_view text) { return writeAll(1, text); }

template <typename Error>
PrivateFile<Error>::PrivateFile(const char* name) {
  std::string folder = temporaryFolder() + "/kastelmo-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) throw Error("-");  // made with mode 0700
  folder_ = std::move(folder);
  path_ = folder_ + "/" + name;
}

template <typename Error>
PrivateFile<Error>::~PrivateFile() {
  ::unlink(path_.c_str());
  ::rmdir(folder_.c_str());
}

template class PrivateFile<EFOpenError>;
template class PrivateFile<EFCreateError>;

SpooledStandardInput::SpooledStandardInput() : file_("stdin.bmp") {
  const int fd = ::open(file_.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw EFOpenError("-");
  const bool copied = copyAll(0, fd);
  if (::close(fd) != 0 || !copied) throw EReadError();
}

StandardOutputFile::StandardOutputFile() : file_("stdout.jpg") {}

std::int64_t StandardOutputFile::copyToStandardOutput() const {
  const int fd = ::open(path().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EWriteError();
  struct stat st {};
  const bool copied = ::fstat(fd, &st) == 0 && copyAll(fd, 1);
  ::close(fd);
  if (!copied) throw EWriteError();
  return static_cast<std::int64_t>(st.st_size);
}

}  // namespace kastelmo::cli
