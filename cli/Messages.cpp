/*
 * Words the program's messages for standard error and pairs them with exit statuses. A failed
 * write only sets a flag, which any thread may do, so exitStatus has to be asked after the last
 * message.
 */
#include "cli/Messages.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "cli/CommandLine.h"
#include "cli/CoreCalls.h"
#include "cli/StandardStreams.h"

namespace kastelmo::cli {

namespace {
// Set by any thread whose message could not be written.
std::atomic<bool> standardErrorFailed{false};
}  // namespace

void writeToStandardError(std::string_view text) {
  if (!writeAll(STDERR_FILENO, text)) standardErrorFailed = true;
}

void complain(const std::string& message) { writeToStandardError(std::string(kProgramName) + ": " + message + "\n"); }

int reportStandardOutputFailure() {
  complain("standard output: " + texts::errorBoxText(texts::errorMessage(ErrorKind::Write)));
  return 1;
}

int usageError(const std::string& message) {
  const std::string name = kProgramName;
  writeToStandardError(name + ": " + message + "\nTry '" + name + " --help' for more information.\n");
  return 2;
}

// The larger value wins, so a usage error keeps its 2 while 0 becomes 1.
int exitStatus(int status) { return standardErrorFailed ? std::max(status, 1) : status; }

}  // namespace kastelmo::cli
