#pragma once

// The error kinds every layer raises. Each keeps the name users of the
// original toolkit know it by (kind()) and what its message needs (the path,
// the library's code); the message itself is worded where the program's
// texts live (core/Texts.h), which is where errors reach the user.
//
// An error may also carry a detail: which check refused, with which value,
// in plain English ("planes is 2, must be 1"), and the system's error number
// of the call that failed (errno: ENOENT, EACCES, EROFS). Neither changes the
// message; the window shows neither, the command line prints both after the
// message ("(No such file or directory)").

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace kastelmo {

// The error number (errno) a failed system call gave, to be carried by an
// error: EFCreateError(path, SystemError{errno}).
struct SystemError {
  int number = 0;
};

enum class ErrorKind {
  FOpen,           // the file cannot be opened for reading
  Read,            // the file ends too early, or a read fails
  InvalidGraphic,  // the bytes are not a bitmap this program takes
  OutOfResources,  // memory (or another system resource) cannot be had
  FCreate,         // the destination cannot be created
  Jpeg,            // the JPEG library stopped with a message code
  Write,           // writing the destination failed (a full disk, an I/O error)
  Unexpected,      // none of the above: an exception the program did not foresee (its text as the detail)
};

class Error : public std::runtime_error {
 public:
  // what() names the kind, the path or code and the detail, for logs and
  // debuggers.
  Error(ErrorKind kind, std::string path, int code = 0, std::string detail = {}, SystemError system = {});

  ErrorKind errorKind() const noexcept { return kind_; }
  // The class name of the error kind, e.g. "EFOpenError".
  const char* kind() const noexcept;
  // The file the error is about (EFOpenError, EFCreateError), else empty.
  const std::string& path() const noexcept { return path_; }
  // The JPEG library's message code (EJPEG), else 0.
  int code() const noexcept { return code_; }
  // Why the error was raised, in plain English, or empty.
  const std::string& detail() const noexcept { return detail_; }
  // The system's error number behind the error, or 0.
  int systemError() const noexcept { return system_.number; }
  // The system's words for it ("No such file or directory"), or empty.
  std::string systemReason() const;

  // The same error about the file |path| (the name the user gave it).
  Error withPath(std::string path) const { return Error(kind_, std::move(path), code_, detail_, system_); }

 private:
  ErrorKind kind_;
  std::string path_;
  int code_;
  std::string detail_;
  SystemError system_;
};

// An error about a file: it names the file as the caller gave it.
template <ErrorKind Kind>
class FileError : public Error {
 public:
  explicit FileError(const std::string& path) : Error(Kind, path) {}
  FileError(const std::string& path, std::string detail) : Error(Kind, path, 0, std::move(detail)) {}
  FileError(const std::string& path, SystemError system) : Error(Kind, path, 0, {}, system) {}
};

// An error that needs nothing but its kind, and perhaps a detail.
template <ErrorKind Kind>
class PlainError : public Error {
 public:
  PlainError() : Error(Kind, {}) {}
  explicit PlainError(std::string detail) : Error(Kind, {}, 0, std::move(detail)) {}
  explicit PlainError(SystemError system) : Error(Kind, {}, 0, {}, system) {}
};

using EFOpenError = FileError<ErrorKind::FOpen>;
using EFCreateError = FileError<ErrorKind::FCreate>;
using EReadError = PlainError<ErrorKind::Read>;
using EInvalidGraphic = PlainError<ErrorKind::InvalidGraphic>;
using EOutOfResources = PlainError<ErrorKind::OutOfResources>;
using EWriteError = PlainError<ErrorKind::Write>;
using EUnexpectedError = PlainError<ErrorKind::Unexpected>;

class EJPEG : public Error {
 public:
  explicit EJPEG(int code) : Error(ErrorKind::Jpeg, {}, code) {}
};

// What the user is told of |thrown|, whatever it is: the error itself,
// EOutOfResources for memory, EUnexpectedError (with the exception's text)
// for anything else.
Error errorOfException(const std::exception_ptr& thrown);

}  // namespace kastelmo
