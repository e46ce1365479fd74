#include "cli/Quoting.h"

#include <cstdint>
#include <vector>

namespace kastelmo::cli {

namespace {

// One piece of a name: a character that can be printed (one ASCII byte or a
// whole UTF-8 sequence), or one byte that cannot.
struct Piece {
  std::string_view bytes;
  bool printable;
};

// The length of the valid UTF-8 sequence at the start of |s| whose character
// is printable, or 0 (a byte to escape). Control characters (C0, DEL, C1),
// overlong forms, surrogates and values beyond U+10FFFF are not printable.
std::size_t printableLength(std::string_view s) {
  const auto lead = static_cast<std::uint8_t>(s[0]);
  if (lead < 0x80) return lead >= 0x20 && lead != 0x7F ? 1 : 0;
  std::size_t length = 0;
  std::uint32_t code = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    code = code << 6 | (b & 0x3F);
  }
  constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  if (code >= 0x80 && code <= 0x9F) return 0;  // C1 controls
  return length;
}

std::vector<Piece> piecesOf(std::string_view name) {
  std::vector<Piece> pieces;
  while (!name.empty()) {
    const std::size_t length = printableLength(name);
    pieces.push_back({name.substr(0, length == 0 ? 1 : length), length != 0});
    name.remove_prefix(length == 0 ? 1 : length);
  }
  return pieces;
}

// Whether the ASCII character |c| at byte |at| of |name| means something to
// the shell (then the name is quoted).
bool shellSpecial(char c, std::size_t at, std::string_view name) {
  switch (c) {
    case ' ':
    case '!':
    case '"':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case ';':
    case '<':
    case '=':
    case '>':
    case '?':
    case '[':
    case '\\':
    case '^':
    case '`':
    case '|':
      return true;
    case '#':
    case '~':  // a comment, a home folder: at the start only
      return at == 0;
    case '{':
    case '}':  // a brace alone
      return name.size() == 1;
    default:
      return false;
  }
}

// Whether a printable piece may stand inside double quotes as it is (GNU
// uses "..." for a name whose only trouble is a single quote).
bool fineInDoubleQuotes(const Piece& piece, std::size_t at) {
  if (piece.bytes.size() > 1) return true;  // printable UTF-8
  const char c = piece.bytes[0];
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  switch (c) {
    case '%':
    case '+':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case '@':
    case ']':
    case '_':
    case ' ':
    case '\'':
      return true;
    case '#':
    case '~':
      return at == 0;
    default:
      return false;
  }
}

// A byte that cannot be printed, as $'...' writes it: \n and its kin, else
// three octal digits.
void appendEscaped(std::string& out, std::uint8_t b) {
  switch (b) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\v':
      out += "\\v";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      out += '\\';
      out += static_cast<char>('0' + (b >> 6));
      out += static_cast<char>('0' + ((b >> 3) & 7));
      out += static_cast<char>('0' + (b & 7));
  }
}

std::string quote(std::string_view name, bool always) {
  const std::vector<Piece> pieces = piecesOf(name);
  bool needed = always || name.empty();
  bool singleQuote = false;
  bool doubleQuotesDo = true;
  std::size_t at = 0;
  for (const Piece& piece : pieces) {
    if (!piece.printable || (piece.bytes.size() == 1 && shellSpecial(piece.bytes[0], at, name))) needed = true;
    if (piece.printable && piece.bytes[0] == '\'') singleQuote = true;
    if (!piece.printable || !fineInDoubleQuotes(piece, at)) doubleQuotesDo = false;
    at += piece.bytes.size();
  }
  if (!needed) return std::string(name);
  if (singleQuote && doubleQuotesDo) return "\"" + std::string(name) + "\"";

  // '...' for what prints, $'...' for what does not, side by side.
  std::string out = "'";
  bool escaping = false;  // inside $'...'
  for (const Piece& piece : pieces) {
    if (!piece.printable) {
      if (!escaping) out += "'$'";
      escaping = true;
      appendEscaped(out, static_cast<std::uint8_t>(piece.bytes[0]));
      continue;
    }
    if (escaping) out += "''";  // closes $'...', opens '...'
    escaping = false;
    if (piece.bytes[0] == '\'') {
      out += "'\\''";
    } else {
      out += piece.bytes;
    }
  }
  out += '\'';
  return out;
}

}  // namespace

std::string quoteName(std::string_view name) { return quote(name, false); }

std::string quoteInText(std::string_view name) { return quote(name, true); }

}  // namespace kastelmo::cli
