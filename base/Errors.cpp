/*
 * Composes the what() text of an Error once, at construction, from a name table indexed by kind
 * and the other fields. Those fields are also stored, so the system's wording can be looked up
 * again later from its number. Any exception caught elsewhere can be turned into such an Error.
 */
#include "base/Errors.h"

#include <iterator>
#include <new>
#include <system_error>
#include <utility>

namespace kastelmo {

namespace {
// The class names, in the order of ErrorKind.
constexpr const char* kKindNames[] = {"EFOpenError", "EReadError",  "EInvalidGraphic",  "EOutOfResources",
                                      "EFCreateError", "EJPEG",     "EWriteError", "EUnexpectedError"};
static_assert(std::size(kKindNames) == static_cast<std::size_t>(ErrorKind::Unexpected) + 1);

const char* kindName(ErrorKind kind) noexcept { return kKindNames[static_cast<std::size_t>(kind)]; }

std::string reasonFor(SystemError system) {
  return system.number == 0 ? std::string() : std::system_category().message(system.number);
}

// Jpeg with code 53 and nothing else gives "EJPEG #53".
std::string describe(ErrorKind kind, const std::string& path, int code, const std::string& detail, SystemError system) {
  std::string text = kindName(kind);
  if (!path.empty()) text += ": " + path;
  if (kind == ErrorKind::Jpeg) text += " #" + std::to_string(code);
  if (!detail.empty()) text += " (" + detail + ")";
  if (system.number != 0) text += " (" + reasonFor(system) + ")";
  return text;
}
}  // namespace

// The base is initialised first, so describe() reads path and detail before they are moved from.
Error::Error(ErrorKind kind, std::string path, int code, std::string detail, SystemError system)
    : std::runtime_error(describe(kind, path, code, detail, system)),
      kind_(kind),
      path_(std::move(path)),
      code_(code),
      detail_(std::move(detail)),
      system_(system) {}

const char* Error::kind() const noexcept { return kindName(kind_); }

std::string Error::systemReason() const { return reasonFor(system_); }

// The pointer must not be null. The std::exception handler must stay below the two more specific
// ones, which it would otherwise shadow.
Error errorOfException(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const Error& e) {
    // Copying to the base type loses nothing, as the derived kinds add no fields.
    return e;
  } catch (const std::bad_alloc&) {
    return EOutOfResources();
  } catch (const std::exception& e) {
    return EUnexpectedError(e.what());
  } catch (...) {
    return EUnexpectedError();
  }
}

}  // namespace kastelmo
