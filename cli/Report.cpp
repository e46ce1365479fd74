#include "cli/Report.h"

#include <unistd.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "cli/StandardStreams.h"
#include "core/Reduction.h"
#include "core/Texts.h"

namespace kastelmo::cli {

namespace {

bool converts(const Job& job) { return !job.skip && !job.refused; }

}  // namespace

bool showsProgress(const CommandLine& line) {
  if (line.progress) return *line.progress;
  return line.mode == Mode::Batch && ::isatty(2) == 1;
}

Report::Report(const CommandLine& line, const std::vector<Job>& jobs) : line_(line), jobs_(jobs) {
  if (!showsProgress(line)) return;
  std::int64_t bytes = 0;
  for (const Job& job : jobs) bytes += converts(job) ? job.sourceBytes : 0;
  progress_ = std::make_unique<ProgressLine>(jobs.size(), bytes, 2);
}

void Report::started(std::size_t index) {
  if (progress_ && converts(jobs_[index])) progress_->started(jobs_[index].source);
}

void Report::finished(std::size_t index, const Outcome& outcome) {
  if (!progress_) return;
  const bool skipped = outcome.status == Outcome::Status::Skipped;
  progress_->finished(converts(jobs_[index]) ? jobs_[index].sourceBytes : 0,
                      outcome.status == Outcome::Status::Converted, skipped);
}

void Report::report(std::size_t index, const Outcome& outcome) {
  const Job& job = jobs_[index];
  std::string error;
  if (outcome.status == Outcome::Status::Failed) {
    anyFailed_ = true;
    error = (line_.mode == Mode::Single ? "" : job.source + ": ") + outcome.failure.message + "\n";
  }
  const std::string out = lineFor(job, outcome);
  const auto write = [&] {
    if (!error.empty()) writeToStandardError(error);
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
    object["ok"] = outcome.status != Outcome::Status::Failed;
    if (converted) {
      object["bytes"] = outcome.bytes;
      object["quality"] = line_.conversion.quality;
      object["reduction"] = reductionChoice(line_.conversion.reduction).word;
      object["grayscale"] = line_.conversion.grayscale;
      object["seconds"] = std::round(outcome.seconds * 1000) / 1000;
    } else if (outcome.status == Outcome::Status::Skipped) {
      object["skipped"] = true;
    } else {
      object["error"] = outcome.failure.message;
      object["kind"] = outcome.failure.kind;
    }
    // A name that is not UTF-8 cannot be told in JSON: its stray bytes become U+FFFD.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  }
  if (!converted || job.toStandardOutput) return {};
  const std::string result = texts::resultLine(outcome.bytes, line_.conversion.quality);
  if (line_.mode == Mode::Single) return result + "\n";
  return job.source + " -> " + job.dest + " " + result + "\n";
}

int Report::finish() {
  if (progress_) progress_->finish();
  if (outputFailed_) {
    writeToStandardError(std::string(kProgramName) +
                         ": standard output: " + texts::errorBoxText(texts::errorMessage(ErrorKind::Write)) + "\n");
  }
  return anyFailed_ || outputFailed_ ? 1 : 0;
}

}  // namespace kastelmo::cli
