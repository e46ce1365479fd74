#pragma once

// What kastelmo-convert says on standard error. Every write to standard error
// goes through writeToStandardError, which checks it: a message that could not
// be written (a closed or full standard error) raises the exit status to at
// least 1 (exitStatus), as GNU programs treat a failed standard error.

#include <string>
#include <string_view>

namespace kastelmo::cli {

// Writes all of |text| to standard error; a failed write is remembered.
void writeToStandardError(std::string_view text);

// "kastelmo-convert: |message|" as a line of its own.
void complain(const std::string& message);

// Reports that standard output could not be written (a full device, a closed
// pipe): a line, a JSON object, the help or the JPEG's report is lost. Gives
// the exit status 1.
int reportStandardOutputFailure();

// Reports a usage error, with the hint to --help; gives the exit status 2.
int usageError(const std::string& message);

// |status|, raised to 1 when a write to standard error failed.
int exitStatus(int status);

}  // namespace kastelmo::cli
