#pragma once

// One conversion of the command line: the source and destination as the
// user named them, what was decided before any conversion started, and the
// outcome.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Errors.h"
#include "core/Conversion.h"

namespace kastelmo::cli {

// Why a source was not converted: the message as the error box words it and
// the error kind's name ("EFOpenError").
struct Failure {
  std::string message;
  std::string kind;
};

struct Job {
  std::string source;  // as named; with fromStandardInput "-"
  std::string dest;    // as named; with toStandardOutput "-"
  bool fromStandardInput = false;
  bool toStandardOutput = false;
  std::int64_t sourceBytes = 0;    // the source's size when planned (0 when unknown)
  bool skip = false;               // --no-clobber and the destination exists
  std::optional<Failure> refused;  // the destination is a source
};

struct Outcome {
  enum class Status { Converted, Skipped, Failed };
  Status status = Status::Failed;
  std::int64_t bytes = 0;  // the JPEG's size
  double seconds = 0;      // reading, converting and writing it
  Failure failure;
};

// The jobs for |sources| and their |dests|: each source's size; a job whose
// destination already exists as one of the sources (the same file by device
// and inode, however named) refused; with |noClobber| a job whose
// destination exists skipped. In single-file mode a source "-" reads standard
// input and a destination "-" writes standard output.
std::vector<Job> planJobs(const std::vector<std::string>& sources, const std::vector<std::string>& dests,
                          bool noClobber, bool singleFile);

// Converts one job (or skips it, or reports its refusal). Errors name the
// source and destination as the user named them.
Outcome runJob(const Job& job, const ConversionOptions& options);

// The failure of an error from the core.
Failure failureOf(const Error& error);

}  // namespace kastelmo::cli
