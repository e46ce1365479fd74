#include "cli/Jobs.h"

#include <optional>

#include "cli/CoreCalls.h"
#include "cli/StandardStreams.h"

namespace kastelmo::cli {

namespace {

bool readsStandardInput(const batch::Job& job, bool singleFile) { return singleFile && job.source == "-"; }
bool writesStandardOutput(const batch::Job& job, bool singleFile) { return singleFile && job.dest == "-"; }

// The error as the user would see it: a path the program made up for
// standard input or output is named "-".
Error asNamed(const Error& error, const batch::Job& named, const batch::Job& run) {
  std::string path = error.path();
  if (path == run.source) path = named.source;
  if (path == run.dest) path = named.dest;
  return error.withPath(path);
}

}  // namespace

Failure failureOf(const Error& error) {
  return {texts::errorBoxText(texts::errorMessage(error)), error.kind(), error.detail()};
}

Failure failureOf(const batch::Job& job, const batch::Outcome& outcome) {
  switch (job.refusal) {
    case batch::Refusal::DestinationIsSource:
      return {"'" + job.otherSource + "' and '" + job.dest + "' are the same file",
              Error(ErrorKind::FCreate, job.dest).kind(), {}};
    case batch::Refusal::DestinationTaken:
      return {"'" + job.otherSource + "' is written to '" + job.dest + "' too",
              Error(ErrorKind::FCreate, job.dest).kind(), {}};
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
  return jobs;
}

batch::Outcome runCommandLineJob(const batch::Job& job, const batch::JobSettings& settings, bool singleFile,
                                 const RowProgress& rows) {
  batch::Job run = job;
  std::optional<SpooledStandardInput> input;
  std::optional<StandardOutputFile> output;
  batch::Outcome outcome;
  try {
    if (readsStandardInput(job, singleFile)) run.source = input.emplace().path();
    if (writesStandardOutput(job, singleFile)) run.dest = output.emplace().path();
    batch::JobSettings runSettings = settings;
    // A stream has no times to give or take.
    if (output || input) runSettings.keepTimestamps = false;
    outcome = batch::runJob(run, runSettings, &rows);
    if (outcome.status == batch::Outcome::Status::Converted && output) outcome.bytes = output->copyToStandardOutput();
  } catch (const Error& e) {
    outcome.status = batch::Outcome::Status::Failed;
    outcome.error = e;
  }
  if (outcome.error) outcome.error = asNamed(*outcome.error, job, run);
  return outcome;
}

}  // namespace kastelmo::cli
