#pragma once

// Running a batch: its jobs, planned whole or as a list is read, on a pool
// of threads, each outcome handed on in order, the figures of its progress,
// and a stop. Every batch runs here: the files and folders named on the
// command line, a list read as it comes, the batch window's files, and a
// single SOURCE DEST, a batch of one.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "base/HelperThreads.h"
#include "base/Progress.h"
#include "core/BatchJobs.h"

namespace kastelmo::batch {

class BatchObserver {
 public:
  virtual ~BatchObserver() = default;
  // As a job starts and as it ends, on the thread that runs it.
  virtual void started(std::size_t /*index*/) {}
  virtual void finished(std::size_t /*index*/, const Outcome& /*outcome*/) {}
  // Each outcome in index order, one call at a time: job n is reported once
  // jobs 0..n have all finished. No lock of the batch is held meanwhile: a
  // report that blocks (standard output no one reads) holds up only the
  // thread that makes it, and the others once they are a window ahead.
  virtual void report(std::size_t index, const Outcome& outcome) = 0;
};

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
  std::optional<double> secondsLeft;  // none until something was done, nor while more may come
};

// The next job of a batch planned as it runs, or none at its end. Called by
// one thread at a time, from any of the batch's threads; it may block
// (reading a list). It must not throw.
using JobFeed = std::function<std::optional<Job>()>;

// Converts job |index|: |rows| carries the stop and counts the rows done,
// |pool| holds the threads that may help with the picture's strips (runJob,
// say, with the paths of a standard stream put in).
using JobRunner = std::function<Outcome(std::size_t index, const RowProgress& rows, HelperThreads& pool)>;

class Batch {
 public:
  // How many jobs past the last one reported may be taken: the jobs held at
  // any time are those running and those finished but not yet reported.
  static constexpr std::size_t kWindow = 1024;

  // A batch planned whole: its figures know every file from the start.
  explicit Batch(std::vector<Job> jobs, std::size_t window = kWindow);
  // A batch whose jobs |feed| gives as they are planned: its figures count
  // the jobs taken so far until the feed ends.
  explicit Batch(JobFeed feed, std::size_t window = kWindow);
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  // Runs each job with |run| on a pool of at most |threads| threads (the
  // calling thread is one of them, the others start as jobs are taken), and
  // returns when every job is reported to |observer| (which may be told
  // started/finished on any of the threads). A thread that finds no job left
  // helps with the strips of the pictures still converting. A job that
  // throws fails alone, with the error (an exception that is not one of the
  // program's errors as EUnexpectedError). Once |stop| is requested no job
  // starts (nor is told started) and running conversions stop between rows:
  // of a planned batch every job that would have converted ends Cancelled,
  // those to be skipped or refused end so still; a feed is asked for no more
  // jobs. Runs once.
  void run(unsigned threads, BatchObserver& observer, std::stop_token stop, const JobRunner& run);
  // The same with runJob and |settings|.
  void run(unsigned threads, const JobSettings& settings, BatchObserver& observer, std::stop_token stop = {});

  // Job |index|: of a planned batch, at any time; of a fed one, from the
  // moment it is taken (before the observer is told it started) until its
  // report returns.
  const Job& job(std::size_t index) const;

  ProgressFigures figures() const;

 private:
  struct Slot {
    Job job;  // a fed batch's
    std::optional<Outcome> outcome;
    std::int64_t bytes = 0;  // the source's size when it converts, else 0
    std::atomic<std::int64_t> partial{0};
  };
  struct Run;

  Batch(std::optional<std::vector<Job>> planned, JobFeed feed, std::size_t window);
  Slot& slotOf(std::size_t index) const { return slots_[index % window_]; }
  // The next job's index, once it is taken; none at the end.
  std::optional<std::size_t> take(Run& run);
  void work(Run& run);
  void done(std::size_t index, Outcome outcome, BatchObserver& observer);

  const std::optional<std::vector<Job>> planned_;
  JobFeed feed_;
  const std::size_t window_;
  std::unique_ptr<Slot[]> slots_;

  std::mutex feedMutex_;  // guards ended_ and next_, and calls to the feed
  bool ended_ = false;
  std::size_t next_ = 0;
  std::atomic<std::size_t> taken_{SIZE_MAX};  // the jobs in all, once the feed has ended
  std::atomic<std::size_t> endedJobs_{0};
  std::stop_source allEnded_;

  std::mutex reportMutex_;  // guards reported_, reporting_ and the outcomes
  std::condition_variable reportedChanged_;
  std::size_t reported_ = 0;
  bool reporting_ = false;  // a thread is reporting: it reports what comes meanwhile too

  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::atomic<bool> filesKnown_;
  std::atomic<std::size_t> files_{0};
  std::atomic<std::int64_t> bytes_{0};
  std::atomic<std::int64_t> finishedBytes_{0};
  std::atomic<std::int64_t> partialBytes_{0};  // of the running jobs
  std::atomic<std::size_t> done_{0};
  std::atomic<std::size_t> converted_{0};
  std::atomic<std::size_t> skipped_{0};
  std::atomic<std::size_t> failed_{0};
  mutable std::atomic<std::int64_t> lastBytesDone_{0};
};

}  // namespace kastelmo::batch
