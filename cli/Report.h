#pragma once

// What a conversion run prints: per source, on standard output, the result
// line (one file), a line naming the JPEG (batch mode) or a JSON object
// (--json); on standard error "SOURCE: message" for a failure (the message
// alone for one file); the progress line, when there is one.

#include <memory>
#include <string>
#include <vector>

#include "cli/BatchRunner.h"
#include "cli/CommandLine.h"
#include "cli/Jobs.h"
#include "cli/ProgressLine.h"

namespace kastelmo::cli {

class Report : public BatchObserver {
 public:
  Report(const CommandLine& line, const std::vector<Job>& jobs);

  void started(std::size_t index) override;
  void finished(std::size_t index, const Outcome& outcome) override;
  void report(std::size_t index, const Outcome& outcome) override;

  // Ends the progress line and reports a failed write to standard output.
  // The run's exit status: 0 when every job was converted or skipped, else 1.
  int finish();

 private:
  std::string lineFor(const Job& job, const Outcome& outcome) const;

  const CommandLine& line_;
  const std::vector<Job>& jobs_;
  std::unique_ptr<ProgressLine> progress_;
  bool anyFailed_ = false;
  bool outputFailed_ = false;
};

// Whether a run in |line|'s mode shows the progress line.
bool showsProgress(const CommandLine& line);

}  // namespace kastelmo::cli
