#pragma once

// The command line's side of the core's batch jobs: standard input and
// output for "-", and how a failure or refusal is worded.

#include <string>
#include <vector>

#include "base/Errors.h"
#include "cli/CoreCalls.h"

namespace kastelmo::cli {

// Why a source was not converted: the message as the error box words it (a
// refusal in the command line's own words), the error kind's name
// ("EFOpenError") and the error's detail, if any ("planes is 2, must be 1").
struct Failure {
  std::string message;
  std::string kind;
  std::string detail;

  // The message, then the detail in parentheses: what standard error shows.
  std::string text() const { return detail.empty() ? message : message + " (" + detail + ")"; }
};

// The failure of an error from the core.
Failure failureOf(const Error& error);
// The failure of a job that ended Failed or Refused.
Failure failureOf(const batch::Job& job, const batch::Outcome& outcome);

// The jobs of single-file mode: one, where a source "-" reads standard input
// and a destination "-" writes standard output, with no file on the way.
std::vector<batch::Job> planSingleJob(const std::string& source, const std::string& dest, batch::WhenExists whenExists);

}  // namespace kastelmo::cli
