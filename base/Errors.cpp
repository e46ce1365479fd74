#include "base/Errors.h"

namespace kastelmo {

namespace {
const char* kindName(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::FOpen:
      return "EFOpenError";
    case ErrorKind::Read:
      return "EReadError";
    case ErrorKind::InvalidGraphic:
      return "EInvalidGraphic";
    case ErrorKind::OutOfResources:
      return "EOutOfResources";
    case ErrorKind::FCreate:
      return "EFCreateError";
    case ErrorKind::Jpeg:
      return "EJPEG";
    case ErrorKind::Stream:
      return "EStreamError";
    case ErrorKind::Write:
      return "EWriteError";
  }
  return "Error";
}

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
