#include "cli/Jobs.h"

#include "cli/CoreCalls.h"
#include "cli/Quoting.h"
#include "cli/StandardStreams.h"

namespace kastelmo::cli {

std::string Failure::text() const {
  std::string text = quoteName(file) + ": " + shown;
  if (!detail.empty()) text += " (" + detail + ")";
  if (!reason.empty()) text += " (" + reason + ")";
  return text;
}

Failure failureOf(const Error& error, const std::string& file) {
  const auto message = [&](const std::string& path) {
    return texts::errorBoxText(texts::errorMessage(error.errorKind(), path, error.code()));
  };
  // Shown, the file is named as the user's shell would take it back.
  return {error.path().empty() ? file : error.path(),
          message(error.path()),
          message(quoteName(error.path())),
          error.kind(),
          error.detail(),
          error.systemReason()};
}

Failure failureOf(const batch::Job& job, const batch::Outcome& outcome) {
  // A refusal is told as a JPEG that cannot be created, in words of its own.
  const auto refused = [&](const std::string& message) {
    return Failure{job.source, message, message, Error(ErrorKind::FCreate, job.dest).kind(), {}, {}};
  };
  switch (job.refusal) {
    case batch::Refusal::DestinationIsSource:
      // Its own bitmap under another name (a link, a case-folding folder).
      if (job.otherSource == job.source) {
        return refused(quoteInText(job.source) + " and " + quoteInText(job.dest) + " are the same file");
      }
      return refused("its JPEG " + quoteInText(job.dest) + " would replace one of the sources" +
                     (job.otherSource == job.dest ? "" : ", " + quoteInText(job.otherSource)));
    case batch::Refusal::DestinationTaken:
      return refused(quoteInText(job.otherSource) + " is written to " + quoteInText(job.dest) + " too");
    case batch::Refusal::SourceIsDestination: {
      const std::string message = "the JPEG of " + quoteInText(job.otherSource) + " in this batch, not a source";
      return Failure{job.source, message, message, Error(ErrorKind::FOpen, job.source).kind(), {}, {}};
    }
    case batch::Refusal::None:
      break;
  }
  if (!outcome.error) return Failure{job.source, {}, {}, {}, {}, {}};
  return failureOf(*outcome.error, outcome.error->errorKind() == ErrorKind::Write ? job.dest : job.source);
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
