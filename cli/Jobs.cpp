#include "cli/Jobs.h"

#include <sys/stat.h>

#include "cli/CoreCalls.h"

namespace kastelmo::cli {

namespace {

// Whether |dest| is a symbolic link to this process's standard output
// (/dev/stdout, /dev/fd/1, /proc/self/fd/1, or a link of the user's): the
// JPEG then goes to descriptor 1 as for "-", whatever it is open on (a pipe,
// a terminal, a file the shell opened), and no file is made or replaced.
bool namesStandardOutput(const std::string& dest) {
  struct stat link {};
  struct stat target {};
  struct stat out {};
  return ::lstat(dest.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && ::stat(dest.c_str(), &target) == 0 &&
         ::fstat(1, &out) == 0 && target.st_dev == out.st_dev && target.st_ino == out.st_ino &&
         (target.st_mode & S_IFMT) == (out.st_mode & S_IFMT);
}

}  // namespace

Failure failureOf(const Error& error) {
  return {texts::errorBoxText(texts::errorMessage(error)), error.kind(), error.detail()};
}

Failure failureOf(const batch::Job& job, const batch::Outcome& outcome) {
  switch (job.refusal) {
    case batch::Refusal::DestinationIsSource:
      return {"'" + job.otherSource + "' and '" + job.dest + "' are the same file",
              Error(ErrorKind::FCreate, job.dest).kind(),
              {}};
    case batch::Refusal::DestinationTaken:
      return {"'" + job.otherSource + "' is written to '" + job.dest + "' too",
              Error(ErrorKind::FCreate, job.dest).kind(),
              {}};
    case batch::Refusal::None:
      break;
  }
  return outcome.error ? failureOf(*outcome.error) : Failure{};
}

std::vector<batch::Job> planSingleJob(const std::string& source, const std::string& dest,
                                      batch::WhenExists whenExists) {
  // Standard input and output are no files to compare: a made-up name that
  // no file has stands in for them while planning.
  const std::string none = "/dev/null/-";
  std::vector<batch::Job> jobs =
      batch::planJobs({source == "-" ? none : source}, {dest == "-" ? none : dest}, whenExists);
  jobs[0].source = source;
  jobs[0].dest = dest;
  if (source == "-") jobs[0].sourceStream = 0;
  if (dest == "-") jobs[0].destStream = 1;
  if (dest != "-" && namesStandardOutput(dest)) {
    // Written into as it is, like "-": nothing there is replaced, so nothing
    // is skipped as existing.
    jobs[0].destStream = 1;
    jobs[0].skip = false;
  }
  return jobs;
}

}  // namespace kastelmo::cli
