#include "base/Errors.h"

#include <cstdint>

namespace kastelmo {

EFOpenError::EFOpenError(const std::string& path)
    : Error("EFOpenError", "ファイル " + path + " は開けません") {}

EReadError::EReadError() : Error("EReadError", "ストリームからの読み込みエラー") {}

EInvalidGraphic::EInvalidGraphic() : Error("EInvalidGraphic", "ビットマップイメージが不正です") {}

namespace {
// The system's text without the trailing blanks and full stops it often ends with.
std::string trimSystemText(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '.' || text.back() == '\r' ||
                           text.back() == '\n' || text.back() == '\t')) {
    text.pop_back();
  }
  return text;
}
}  // namespace

EWin32Error::EWin32Error(int code, const std::string& systemText)
    : Error("EWin32Error",
            "Win32 エラー。コード : " + std::to_string(code) + ".\n" + trimSystemText(systemText)) {}

EOutOfResources::EOutOfResources() : Error("EOutOfResources", "システム リソースが足りません") {}

EOutOfResources::EOutOfResources(const std::string& systemText)
    : Error("EOutOfResources", systemText.empty() ? "システム リソースが足りません" : systemText) {}

EFCreateError::EFCreateError(const std::string& path)
    : Error("EFCreateError", "ファイル " + path + " を作成できません") {}

EJPEG::EJPEG(int code) : Error("EJPEG", "JPEG エラー #" + std::to_string(code)), code_(code) {}

EStreamError::EStreamError()
    : Error("EStreamError", "メモリストリームの拡大中にメモリが足りなくなりました") {}

EWriteError::EWriteError() : Error("EWriteError", "ストリームへの書き込みエラー") {}

namespace {
// The code point of the last UTF-8 character of a non-empty string. A broken
// trailing sequence counts as its last byte, which sorts after '.' like the
// lead byte of a double-byte character would.
std::uint32_t lastCodePoint(const std::string& s) {
  std::size_t start = s.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && s.size() - start < 4) {
    --start;
  }
  const auto lead = static_cast<unsigned char>(s[start]);
  if (lead < 0x80) return lead;
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (start + length != s.size() || length == 1) return static_cast<unsigned char>(s.back());
  std::uint32_t cp = lead & (0x7F >> length);
  for (std::size_t i = start + 1; i < s.size(); ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return cp;
}
}  // namespace

std::string errorBoxText(const std::string& message) {
  if (!message.empty() && lastCodePoint(message) > '.') return message + ".";
  return message;
}

}  // namespace kastelmo
