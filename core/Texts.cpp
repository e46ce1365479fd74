/*
 * Builds the texts that carry a value: sizes, depths, error messages, batch lines and the line
 * printed without a display. Each function works from its arguments and constants alone and
 * returns a new string, so there is no shared state and no order of calls. The larger texts are
 * put together from the smaller ones: kilobytesText feeds sizeText and resultLine, and sizeText in
 * turn ends the source information and batch result texts. Error text takes two steps,
 * errorMessage for the wording and errorBoxText for the closing full stop.
 */
#include "core/Texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "resources/Version.h"

namespace kastelmo::texts {

std::string previewCaption(std::int32_t width, std::int32_t height) {
  return " (" + std::to_string(width) + "x" + std::to_string(height) + ")";
}

std::string aboutBoxTitle() { return std::string(version::kProductName) + " のバージョン情報"; }

std::string aboutProductLine() {
  return std::string(version::kProductName) + "  (version " + version::kProductVersion + ")";
}

std::string aboutNotice() { return std::string("Copyright (C) 2026 The ") + version::kProductName + " developers"; }

std::string aboutUrlLine() { return std::string("URL:") + version::kHomepage; }

std::string depthCategoryText(DepthCategory category) {
  // The categories a file can be named by its bit count; the others are unknown.
  constexpr std::pair<DepthCategory, const char*> kBitCounts[] = {
      {DepthCategory::Bit1, "1"},   {DepthCategory::Bit4, "4"},   {DepthCategory::Bit8, "8"},
      {DepthCategory::Bit15, "15"}, {DepthCategory::Bit16, "16"}, {DepthCategory::Bit24, "24"},
      {DepthCategory::Bit32, "32"},
  };
  for (const auto& [named, bits] : kBitCounts) {
    if (named == category) return std::string(bits) + " ビットのビットマップファイルです";
  }
  return "?? Bit  のビットマップファイルです";
}

// Integer division drops the remainder: 1023 bytes give "0", 1024 give "1" and 2047 still give
// "1".
std::string kilobytesText(std::int64_t bytes) { return std::to_string(bytes / 1024); }

std::string sizeText(std::int64_t bytes) { return "(" + kilobytesText(bytes) + "KB)"; }

// Gives the same text that chooseSource puts together in two steps, so a change to the wording or
// the order here has to be made there too.
std::string sourceInfoLine(DepthCategory category, std::int64_t bytes) {
  return depthCategoryText(category) + sizeText(bytes);
}

std::string resultLine(std::int64_t writtenBytes, int quality) {
  return "(直前変換後のサイズ：" + kilobytesText(writtenBytes) + "KB／圧縮率：" + std::to_string(quality) + ")";
}

std::string errorMessage(const Error& error) { return errorMessage(error.errorKind(), error.path(), error.code()); }

// Only the two file kinds use the path and only Jpeg uses the code; the other kinds ignore both.
// The switch has no default, so a value outside the listed kinds falls through to the empty
// string, which errorBoxText leaves without a full stop.
std::string errorMessage(ErrorKind kind, const std::string& path, int code) {
  switch (kind) {
    case ErrorKind::FOpen:
      return "ファイル " + path + " は開けません";
    case ErrorKind::Read:
      return "ストリームからの読み込みエラー";
    case ErrorKind::InvalidGraphic:
      return "ビットマップイメージが不正です";
    case ErrorKind::OutOfResources:
      return "システム リソースが足りません";
    case ErrorKind::FCreate:
      return "ファイル " + path + " を作成できません";
    case ErrorKind::Jpeg:
      return "JPEG エラー #" + std::to_string(code);
    case ErrorKind::Write:
      return "ストリームへの書き込みエラー";
    case ErrorKind::Unexpected:
      return "予期しないエラーが発生しました";
  }
  return {};
}

namespace {
// The code point of the last UTF-8 character of a non-empty string. A broken
// trailing sequence counts as its last byte, which sorts after '.' like the
// lead byte of a double-byte character would.
std::uint32_t lastCodePoint(const std::string& s) {
  // An empty string would wrap this index round, hence the caller's check before the call.
  std::size_t start = s.size() - 1;
  // Steps back over continuation bytes (10xxxxxx), at most three, since a UTF-8 character has no
  // more than four bytes.
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && s.size() - start < 4) {
    --start;
  }
  const auto lead = static_cast<unsigned char>(s[start]);
  if (lead < 0x80) return lead;
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  // The lead byte's length must end exactly at the string's end; a length of 1 here means a stray
  // continuation byte.
  if (start + length != s.size() || length == 1) return static_cast<unsigned char>(s.back());
  // The shift keeps the lead byte's payload bits: for E3 81 99 the length is 3 and the mask 0x0F,
  // leaving 3, and the two following bytes bring it to U+3059.
  std::uint32_t cp = lead & (0x7F >> length);
  for (std::size_t i = start + 1; i < s.size(); ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return cp;
}
}  // namespace

std::string errorBoxText(const std::string& message) {
  // The comparison is by code point, so a digit, a letter or a Japanese character gets the full
  // stop, while '.', '!' and ')' do not.
  if (!message.empty() && lastCodePoint(message) > '.') return message + ".";
  return message;
}

std::string batchSettingsLine(const char* reduction, bool grayscale, int quality) {
  return std::string("減色：") + reduction + "　グレースケール：" +
         (grayscale ? kBatchGrayscaleOn : kBatchGrayscaleOff) + "　圧縮率：" + std::to_string(quality);
}

std::string batchProgressLine(std::size_t filesDone, std::size_t files, double bytesPerSecond,
                              const double* secondsLeft) {
  char rate[32];
  // Megabytes here are decimal, unlike the 1024-byte kilobytes of the size texts: 3500000 bytes a
  // second show as "3.5".
  std::snprintf(rate, sizeof rate, "%.1f", bytesPerSecond / 1e6);
  std::string line = std::to_string(filesDone) + " / " + std::to_string(files) + " ファイル　" + rate + " MB/秒";
  if (secondsLeft) {
    // Rounded up: "0:00" only once nothing is left.
    const auto total = static_cast<long long>(std::ceil(std::max(0.0, *secondsLeft)));
    char left[48];
    // Hours appear only from 3600 seconds on: 3599 gives "59:59" and 3725 gives "1:02:05". A time
    // of 41.2 seconds has become 42 by now and gives "0:42".
    if (total >= 3600) {
      std::snprintf(left, sizeof left, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    } else {
      std::snprintf(left, sizeof left, "%lld:%02lld", total / 60, total % 60);
    }
    line += std::string("　残り ") + left;
  }
  return line;
}

std::string batchCountsLine(std::size_t converted, std::size_t skipped, std::size_t failed, std::size_t notConverted) {
  std::string line = "変換 " + std::to_string(converted) + "　スキップ " + std::to_string(skipped) + "　失敗 " +
                     std::to_string(failed);
  if (notConverted > 0) line += "　未変換 " + std::to_string(notConverted);
  return line;
}

std::string batchConvertedText(std::int64_t writtenBytes) { return "変換しました" + sizeText(writtenBytes); }

std::string batchRefusedTakenText(const std::string& otherSource) {
  return otherSource + " と変換後のファイルが同じため変換しませんでした";
}

std::string batchSourceCountText(std::size_t count) { return "(" + std::to_string(count) + " 個のファイル)"; }

std::string noDisplayMessage(const std::vector<std::pair<std::string, std::string>>& tried) {
  const bool allUnset = std::all_of(tried.begin(), tried.end(), [](const auto& v) { return v.second.empty(); });
  std::string why;
  for (const auto& [name, value] : tried) {
    if (!why.empty()) why += " and ";
    why += name;
    // When every variable is unset the loop only joins the names, and one shared ending follows
    // it: "DISPLAY and WAYLAND_DISPLAY are unset".
    if (allUnset) continue;
    why += value.empty() ? " is unset" : "=" + value + " cannot be reached";
  }
  if (allUnset) why += tried.size() > 1 ? " are unset" : " is unset";
  return "kastelmo: the window needs a graphical display, but " + why + "; kastelmo-convert converts without one";
}

}  // namespace kastelmo::texts
