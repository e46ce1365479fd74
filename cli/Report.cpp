/*
 * Turns each job's outcome into text: failures, and a skipped single file, for standard error; a
 * result line or a JSON object for standard output. report() builds both texts first, then writes
 * them in one step, through the progress line when there is one. It keeps failed jobs and a failed
 * output write in two flags, from which finish() takes the exit status, so finish() must follow
 * the last report().
 */
#include "cli/Report.h"

#include <unistd.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "cli/CoreCalls.h"
#include "cli/Jobs.h"
#include "cli/Messages.h"
#include "cli/Quoting.h"
#include "cli/StandardStreams.h"

namespace kastelmo::cli {

using batch::Job;
using batch::Outcome;

bool showsProgress(const CommandLine& line) {
  // An explicit choice wins in either mode; without one, only a batch whose standard error is a
  // terminal gets the line.
  if (line.progress) return *line.progress;
  return line.mode == Mode::Batch && ::isatty(2) == 1;
}

Report::Report(const CommandLine& line, const batch::Batch& batch) : line_(line), batch_(batch) {
  if (showsProgress(line)) progress_ = std::make_unique<ProgressLine>([&batch] { return batch.figures(); });
}

void Report::started(std::size_t index) {
  if (progress_ && batch_.job(index).converts()) progress_->started(batch_.job(index).source);
}

void Report::finished(std::size_t, const Outcome&) {
  if (progress_) progress_->finished();
}

void Report::report(std::size_t index, const Outcome& outcome) {
  const Job& job = batch_.job(index);
  std::string toStandardError;
  const bool failed = outcome.status == Outcome::Status::Failed || outcome.status == Outcome::Status::Refused;
  if (failed) {
    anyFailed_ = true;
    toStandardError = std::string(kProgramName) + ": " + failureOf(job, outcome).text() + "\n";
  } else if (outcome.status == Outcome::Status::Skipped && line_.mode == Mode::Single && !line_.json) {
    // One file asked for and none written: said, so that a run that did
    // nothing does not look like one that did.
    toStandardError = std::string(kProgramName) + ": " + quoteName(job.dest) + ": " +
                      (line_.whenExists == batch::WhenExists::Update ? "not older than " + quoteInText(job.source)
                                                                     : std::string("exists")) +
                      ", not replaced (" +
                      (line_.whenExists == batch::WhenExists::Update ? "--update" : "--no-clobber") + ")\n";
  }
  const std::string out = lineFor(job, outcome);
  const auto write = [&] {
    if (!toStandardError.empty()) writeToStandardError(toStandardError);
    // After the first failed write nothing more is tried on standard output; failures still reach
    // standard error, and finish() reports the lost output once.
    if (!out.empty() && !outputFailed_) outputFailed_ = !writeToStandardOutput(out);
  };
  if (progress_) {
    progress_->above(write);
  } else {
    write();
  }
}

std::string Report::lineFor(const Job& job, const Outcome& outcome) const {
  const bool converted = outcome.status == Outcome::Status::Converted;
  if (line_.json) {
    nlohmann::ordered_json object;
    object["source"] = job.source;
    object["dest"] = job.dest;
    // A skipped job counts as ok, so a reader must look for "skipped" to tell it from a
    // conversion.
    object["ok"] = converted || outcome.status == Outcome::Status::Skipped;
    if (converted) {
      object["bytes"] = outcome.bytes;
      object["quality"] = line_.conversion.quality;
      object["reduction"] = reductionChoice(outcome.reduction).word;  // with -g, the one the source chose
      object["grayscale"] = line_.conversion.grayscale;
      // Rounded to milliseconds: 1.23456 becomes 1234.56, then 1235, then 1.235.
      object["seconds"] = std::round(outcome.seconds * 1000) / 1000;
    } else if (outcome.status == Outcome::Status::Skipped) {
      object["skipped"] = true;
    } else {
      const Failure failure = failureOf(job, outcome);
      object["error"] = failure.message;
      object["kind"] = failure.kind;
      if (!failure.detail.empty()) object["detail"] = failure.detail;
      if (!failure.reason.empty()) object["reason"] = failure.reason;
    }
    // A name that is not UTF-8 cannot be told in JSON: its stray bytes become U+FFFD.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  }
  // With the JPEG itself going to a stream, a result line could end up among its bytes; the empty
  // string makes report() write nothing.
  if (!converted || (line_.mode == Mode::Single && job.destStream)) return {};
  const std::string result = texts::resultLine(outcome.bytes, line_.conversion.quality);
  if (line_.mode == Mode::Single) return result + "\n";
  return quoteName(job.source) + " -> " + quoteName(job.dest) + " " + result + "\n";
}

int Report::finish() {
  if (progress_) progress_->finish();
  // Tested before anyFailed_, so lost output decides the status even when jobs failed too.
  if (outputFailed_) return reportStandardOutputFailure();
  return anyFailed_ ? 1 : 0;
}

}  // namespace kastelmo::cli
