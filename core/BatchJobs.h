#pragma once

// The jobs of a batch: for each source its destination, what was decided
// before anything was written (convert, skip an existing JPEG, refuse), and
// running one job.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "base/Errors.h"
#include "base/Progress.h"
#include "core/Conversion.h"

namespace kastelmo::batch {

// What happens to a destination that exists already.
enum class WhenExists {
  Replace,  // converted again; the old file is replaced once the new one is complete
  Skip,     // left alone
  Update,   // converted only when it is older than its source (as cp -u)
};

// Why a job will not run.
enum class Refusal {
  None,
  DestinationIsSource,  // the JPEG would replace one of the sources
  DestinationTaken,     // an earlier source writes the same JPEG
  SourceIsDestination,  // the source is where an earlier source writes its JPEG (a list read as it comes)
};

struct Job {
  std::string source;
  std::string dest;
  // Set when the source is read from, or the JPEG written to, an open
  // descriptor (standard input or output) instead of a file; |source| or
  // |dest| then only names it ("-").
  std::optional<int> sourceStream;
  std::optional<int> destStream;
  std::int64_t sourceBytes = 0;  // the source's size when planned (0 when unknown)
  bool skip = false;             // the destination exists and is to be left alone
  Refusal refusal = Refusal::None;
  std::string otherSource;  // the source the refusal names

  bool converts() const noexcept { return !skip && refusal == Refusal::None; }
};

struct JobSettings {
  ConversionOptions conversion;
  // Each JPEG gets its source's access and modification times.
  bool keepTimestamps = false;
  // The JPEG's folder, and those above it, are made when missing (the
  // subfolders kept below an output folder).
  bool makeFolders = false;
};

struct Outcome {
  enum class Status { Converted, Skipped, Refused, Failed, Cancelled };
  Status status = Status::Failed;
  std::int64_t bytes = 0;                 // the bytes of JPEG written
  double seconds = 0;                     // reading, converting and writing it
  Reduction reduction = Reduction::None;  // Converted: the reduction applied
  std::optional<Error> error;             // Failed: what went wrong
};

// How an outcome counts in a batch's figures and summary, one meaning for
// each, the same in the window and on the command line.
enum class Tally {
  Converted,  // a JPEG written
  Skipped,    // an existing JPEG left alone, as asked
  Failed,     // failed or refused (a source that is no bitmap, a JPEG that would replace a source): the user must act
  Stopped,    // a stop came first
};
Tally tallyOf(Outcome::Status status);

// The jobs for |sources| and their |dests|: each source's size; a job whose
// destination is one of the sources (the same file by device and inode,
// however named) refused, as is one whose destination an earlier job
// already writes; a job whose destination exists skipped as |whenExists|
// says.
std::vector<Job> planJobs(const std::vector<std::string>& sources, const std::vector<std::string>& dests,
                          WhenExists whenExists);

// Whether an existing |dest| is left alone as |whenExists| says (Skip: it
// exists; Update: it is not older than |source|).
bool leavesExisting(const std::string& source, const std::string& dest, WhenExists whenExists);

// Converts one job (or skips it, or reports its refusal). |progress|, when
// given, is checked and told as rows are done; a stop gives Cancelled with
// nothing written. Errors are kept in the outcome, naming the paths as the
// job does. A stream has no folder to make and no times to give or take.
// With |pool|, a large picture is compressed in strips on its threads too.
// Whatever the conversion throws ends in the outcome (outcomeOfException).
Outcome runJob(const Job& job, const JobSettings& settings, const RowProgress* progress = nullptr,
               HelperThreads* pool = nullptr);

// The outcome of a job that threw |thrown|: Cancelled for a stop, else
// Failed with the error (EOutOfResources for memory, EUnexpectedError with
// its text for an exception that is none of the program's errors).
Outcome outcomeOfException(const std::exception_ptr& thrown);

}  // namespace kastelmo::batch
