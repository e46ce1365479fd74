#pragma once

// File names as kastelmo-convert prints them on standard output and standard
// error: quoted as GNU ls --quoting-style=shell-escape quotes them, so that a
// name cannot forge a line (a newline, " -> "), move the cursor or colour the
// terminal (escape sequences), and a quoted name pasted into a shell gives
// the file back.
//
//   scan.bmp          scan.bmp            (nothing to quote)
//   my scan.bmp       'my scan.bmp'
//   it's.bmp          "it's.bmp"          (a single quote, nothing else special)
//   a<LF>b.bmp        'a'$'\n''b.bmp'      (what cannot be printed, escaped in $'...')
//   a<ESC>[31m.bmp    'a'$'\033''[31m.bmp'
//
// Printable UTF-8 (Japanese names) is kept as it is; bytes that are not UTF-8,
// and control characters, are escaped.

#include <string>
#include <string_view>

namespace kastelmo::cli {

// |name| as a name of its own ("kastelmo-convert: NAME: ...", "SOURCE -> DEST"):
// left as it is when nothing in it needs quoting (GNU's quotef).
std::string quoteName(std::string_view name);

// |name| inside a sentence ("'a.bmp' and 'b.bmp' ..."): always quoted (GNU's
// quoteaf).
std::string quoteInText(std::string_view name);

}  // namespace kastelmo::cli
