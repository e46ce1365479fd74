#include "cli/Jobs.h"

#include "cli/CoreCalls.h"

namespace kastelmo::cli {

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
  return jobs;
}

}  // namespace kastelmo::cli
