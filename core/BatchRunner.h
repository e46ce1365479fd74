#pragma once

// Running a batch: numbered pieces of work on several threads, their results
// handed on in number order, the figures of its progress, and a stop.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "base/HelperThreads.h"
#include "core/BatchJobs.h"

namespace kastelmo::batch {

// The processors this process may run on (at least 1).
unsigned availableProcessors();

class BatchObserver {
 public:
  virtual ~BatchObserver() = default;
  // As a job starts and as it ends, on the thread that runs it.
  virtual void started(std::size_t /*index*/) {}
  virtual void finished(std::size_t /*index*/, const Outcome& /*outcome*/) {}
  // Each outcome in index order, one call at a time: job n is reported as
  // soon as jobs 0..n have all finished.
  virtual void report(std::size_t index, const Outcome& outcome) = 0;
};

// Runs work(0) .. work(count - 1) on |threads| threads (the calling thread
// is one of them), each index once; returns when all are reported. A thread
// that finds no index left to start lends itself to |helpers| (one pool for
// the whole run, given to each work) until every work has ended: so the
// strips of the last, large pictures keep every thread busy.
void runInParallel(std::size_t count, unsigned threads,
                   const std::function<Outcome(std::size_t, HelperThreads& helpers)>& work, BatchObserver& observer);
// The same for work that takes no helpers.
void runInParallel(std::size_t count, unsigned threads, const std::function<Outcome(std::size_t)>& work,
                   BatchObserver& observer);

// How far a batch got, safe to read from any thread while it runs.
struct ProgressFigures {
  std::size_t filesDone = 0;  // ended, whatever the outcome
  std::size_t files = 0;
  bool filesKnown = true;  // false while more may come (a list still being read): |files| so far
  std::size_t converted = 0;
  std::size_t skipped = 0;     // an existing JPEG left alone
  std::size_t failed = 0;      // failed or refused
  std::int64_t bytesDone = 0;  // of the sources to convert, rows done counted in proportion
  std::int64_t bytes = 0;      // the sizes of the sources to convert
  double seconds = 0;          // since the batch started
  double bytesPerSecond = 0;
  std::optional<double> secondsLeft;  // none until something was done
};

// How many jobs have ended, and how: counted by the workers, read from any
// thread.
class OutcomeCounts {
 public:
  void count(const Outcome& outcome);
  // Sets |figures|' filesDone, converted, skipped and failed.
  void fill(ProgressFigures& figures) const;

 private:
  std::atomic<std::size_t> done_{0};
  std::atomic<std::size_t> converted_{0};
  std::atomic<std::size_t> skipped_{0};
  std::atomic<std::size_t> failed_{0};
};

class BatchProgress {
 public:
  explicit BatchProgress(const std::vector<Job>& jobs);

  // From the workers: rows of job |index| done; job |index| ended.
  void rowsDone(std::size_t index, std::int64_t done, std::int64_t total);
  void finished(std::size_t index, const Outcome& outcome);

  ProgressFigures figures() const;

 private:
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::vector<std::int64_t> jobBytes_;
  std::unique_ptr<std::atomic<std::int64_t>[]> partialBytes_;  // of the running jobs
  std::int64_t totalBytes_ = 0;
  std::atomic<std::int64_t> finishedBytes_{0};
  OutcomeCounts counts_;
  mutable std::atomic<std::int64_t> lastBytesDone_{0};
};

// Runs |jobs| on |threads| threads: each reported to |observer| (which may
// be told started/finished on any of them), rows counted into |progress|;
// a large picture is compressed in strips on the threads with no job left.
// Once |stop| is requested no job starts (nor is told started), running
// conversions stop between rows, and every job that would have converted
// ends Cancelled; those to be skipped or refused end so still.
void runJobs(const std::vector<Job>& jobs, const JobSettings& settings, unsigned threads, BatchObserver& observer,
             BatchProgress& progress, std::stop_token stop = {});

// The same with |run| converting job |index| (runJob, say, with the paths of
// a standard stream put in) instead of runJob with settings.
using JobRunner = std::function<Outcome(std::size_t index, const RowProgress& rows)>;
void runJobs(const std::vector<Job>& jobs, unsigned threads, BatchObserver& observer, BatchProgress& progress,
             std::stop_token stop, const JobRunner& run);

}  // namespace kastelmo::batch
