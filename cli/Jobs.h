#pragma once

// The command line's side of the core's batch jobs: standard input and
// output for "-", and how a failure or refusal is worded.

#include <string>
#include <vector>

#include "base/Errors.h"
#include "cli/CoreCalls.h"

namespace kastelmo::cli {

// Why a source was not converted: the file it is about, the message as the
// error box words it (a refusal in the command line's own words), the error
// kind's name ("EFOpenError"), the error's detail, if any ("planes is 2, must
// be 1"), and the system's reason, if any ("No such file or directory").
struct Failure {
  std::string file;
  std::string message;  // the file names in it as they are (for JSON)
  std::string shown;    // the same, its names quoted where they need it (for standard error)
  std::string kind;
  std::string detail;
  std::string reason;

  // "FILE: message (detail) (reason)", the file quoted where it needs it:
  // what standard error shows after the program's name.
  std::string text() const;
};

// The failure of an error from the core; |file| is what it is about when the
// error names no file.
Failure failureOf(const Error& error, const std::string& file);
// The failure of a job that ended Failed or Refused: about the file the
// error names, else the JPEG for a failed write, else the source.
Failure failureOf(const batch::Job& job, const batch::Outcome& outcome);

// The jobs of single-file mode: one, where a source "-" reads standard input
// and a destination "-" writes standard output, with no file on the way.
std::vector<batch::Job> planSingleJob(const std::string& source, const std::string& dest, batch::WhenExists whenExists);

}  // namespace kastelmo::cli
