#pragma once

// What kastelmo-convert was asked to do: its arguments parsed and checked
// against the rules of the four forms
//
//   kastelmo-convert [OPTIONS] SOURCE DEST            one file, DEST as named
//   kastelmo-convert [OPTIONS] -o DIR SOURCE...       many files and folders
//   kastelmo-convert [OPTIONS] -o DIR --files-from LIST
//   kastelmo-convert [OPTIONS] [-R] FOLDER...         each JPEG beside its bitmap
//   kastelmo-convert --info SOURCE...

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/CoreCalls.h"

namespace kastelmo::cli {

enum class Mode { Info, Single, Batch };

struct CommandLine {
  Mode mode = Mode::Single;
  ConversionOptions conversion;
  std::vector<std::string> sources;      // as given on the command line (the list's come later)
  std::string dest;                      // single-file mode; "-" is standard output
  std::string outputDir;                 // batch mode; empty: each JPEG beside its source
  std::optional<std::string> filesFrom;  // "-" is standard input
  bool nulSeparated = false;
  unsigned jobs = 1;
  bool recursive = false;  // folders' subfolders too
  batch::WhenExists whenExists = batch::WhenExists::Replace;
  bool keepTimestamps = false;
  bool json = false;
  std::optional<bool> progress;  // unset: when standard error is a terminal (batch mode)
};

// Parses the arguments: the options are declared, parsed, then the form they
// ask for is settled and its rules checked. Ends in the command line, or in
// the exit status of a run that parsing finished: 0 after --help or --version
// (printed on standard output; 1 when that fails), 2 after a usage error
// (reported on standard error).
std::variant<CommandLine, int> parseCommandLine(int argc, char** argv);

// The program's name in messages and its version line ("kastelmo-convert (Kastelmo) 1.03").
inline constexpr const char* kProgramName = "kastelmo-convert";
std::string versionLine();

}  // namespace kastelmo::cli
