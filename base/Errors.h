#pragma once

// The error kinds every layer raises. Each keeps the name users of the
// original toolkit know it by and carries the exact message the error box
// shows; the box adds the closing full stop (see errorBoxText).

#include <stdexcept>
#include <string>

namespace kastelmo {

class Error : public std::runtime_error {
 public:
  Error(const char* kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  // The class name of the error kind, e.g. "EFOpenError".
  const char* kind() const noexcept { return kind_; }

 private:
  const char* kind_;
};

// The file cannot be opened for reading: "ファイル %s は開けません".
class EFOpenError : public Error {
 public:
  explicit EFOpenError(const std::string& path);
};

// The file ends too early, or a read fails: "ストリームからの読み込みエラー".
class EReadError : public Error {
 public:
  EReadError();
};

// The bytes are not a bitmap this program can take: "ビットマップイメージが不正です".
class EInvalidGraphic : public Error {
 public:
  EInvalidGraphic();
};

// The system refused to make a picture and gave an error code:
// "Win32 エラー。コード : %d.\n%s".
class EWin32Error : public Error {
 public:
  EWin32Error(int code, const std::string& systemText);
};

// Memory (or another system resource) cannot be had. Without a system text
// the message is "システム リソースが足りません".
class EOutOfResources : public Error {
 public:
  EOutOfResources();
  explicit EOutOfResources(const std::string& systemText);
};

// The destination cannot be created: "ファイル %s を作成できません".
class EFCreateError : public Error {
 public:
  explicit EFCreateError(const std::string& path);
};

// The JPEG library stopped with a message code: "JPEG エラー #%d".
class EJPEG : public Error {
 public:
  explicit EJPEG(int code);
  int code() const noexcept { return code_; }

 private:
  int code_;
};

// The in-memory stream cannot grow: "メモリストリームの拡大中にメモリが足りなくなりました".
class EStreamError : public Error {
 public:
  EStreamError();
};

// Writing the destination failed (a full disk, an I/O error):
// "ストリームへの書き込みエラー".
class EWriteError : public Error {
 public:
  EWriteError();
};

// The text the error box shows for a message: a full stop is appended when
// the message is not empty and its last character sorts after '.'.
std::string errorBoxText(const std::string& message);

}  // namespace kastelmo
