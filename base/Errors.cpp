#include "base/Errors.h"

#include <iterator>
#include <utility>

namespace kastelmo {

namespace {
// The class names, in the order of ErrorKind.
constexpr const char* kKindNames[] = {"EFOpenError",   "EReadError", "EInvalidGraphic", "EOutOfResources",
                                      "EFCreateError", "EJPEG",      "EWriteError"};
static_assert(std::size(kKindNames) == static_cast<std::size_t>(ErrorKind::Write) + 1);

const char* kindName(ErrorKind kind) noexcept { return kKindNames[static_cast<std::size_t>(kind)]; }

std::string describe(ErrorKind kind, const std::string& path, int code, const std::string& detail) {
  std::string text = kindName(kind);
  if (!path.empty()) text += ": " + path;
  if (kind == ErrorKind::Jpeg) text += " #" + std::to_string(code);
  if (!detail.empty()) text += " (" + detail + ")";
  return text;
}
}  // namespace

Error::Error(ErrorKind kind, std::string path, int code, std::string detail)
    : std::runtime_error(describe(kind, path, code, detail)),
      kind_(kind),
      path_(std::move(path)),
      code_(code),
      detail_(std::move(detail)) {}

const char* Error::kind() const noexcept { return kindName(kind_); }

}  // namespace kastelmo
