#include "base/Errors.h"

#include <iterator>

namespace kastelmo {

namespace {
// The class names, in the order of ErrorKind.
constexpr const char* kKindNames[] = {"EFOpenError",   "EReadError", "EInvalidGraphic", "EOutOfResources",
                                      "EFCreateError", "EJPEG",      "EWriteError"};
static_assert(std::size(kKindNames) == static_cast<std::size_t>(ErrorKind::Write) + 1);

const char* kindName(ErrorKind kind) noexcept { return kKindNames[static_cast<std::size_t>(kind)]; }

std::string describe(ErrorKind kind, const std::string& path, int code) {
  std::string text = kindName(kind);
  if (!path.empty()) text += ": " + path;
  if (kind == ErrorKind::Jpeg) text += " #" + std::to_string(code);
  return text;
}
}  // namespace

Error::Error(ErrorKind kind, std::string path, int code)
    : std::runtime_error(describe(kind, path, code)), kind_(kind), path_(std::move(path)), code_(code) {}

const char* Error::kind() const noexcept { return kindName(kind_); }

}  // namespace kastelmo
