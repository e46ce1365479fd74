#pragma once

// What a conversion run prints: per source, on standard output, the result
// line (one file), a line naming the JPEG (batch mode) or a JSON object
// (--json); on standard error "SOURCE: message" for a failure (the message
// alone for one file); the progress line, when there is one.

#include <cstddef>
#include <memory>
#include <string>

#include "cli/CommandLine.h"
#include "cli/CoreCalls.h"
#include "cli/ProgressLine.h"

namespace kastelmo::cli {

class Report : public batch::BatchObserver {
 public:
  // The report of |batch|'s run, which must outlive it.
  Report(const CommandLine& line, const batch::Batch& batch);

  void started(std::size_t index) override;
  void finished(std::size_t index, const batch::Outcome& outcome) override;
  void report(std::size_t index, const batch::Outcome& outcome) override;

  // Ends the progress line and reports a failed write to standard output.
  // The run's exit status: 0 when every job was converted or skipped, else 1.
  int finish();

 private:
  std::string lineFor(const batch::Job& job, const batch::Outcome& outcome) const;

  const CommandLine& line_;
  const batch::Batch& batch_;
  std::unique_ptr<ProgressLine> progress_;
  bool anyFailed_ = false;
  bool outputFailed_ = false;
};

// Whether a run in |line|'s mode shows the progress line.
bool showsProgress(const CommandLine& line);

}  // namespace kastelmo::cli
