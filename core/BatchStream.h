#pragma once

// A batch whose sources come as a list is read (kastelmo-convert
// --files-from): each source planned as it comes, against the sources before
// it and what is on disk, and the jobs run while the rest of the list is
// still being read. Memory does not grow with the list but by the few bytes a
// name its checks keep (SpooledKeySet); the jobs held at any time are those
// running and those finished but not yet reported in order.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/Errors.h"
#include "core/BatchJobs.h"
#include "core/BatchNaming.h"
#include "core/BatchRunner.h"
#include "core/BatchSources.h"
#include "core/SpooledKeySet.h"

namespace kastelmo::batch {

// Plans the jobs of a batch one named file or folder at a time, as planJobs
// plans a whole batch, with what is known so far: a job is refused
// (DestinationTaken) when an earlier job writes its JPEG, and
// (DestinationIsSource) when its JPEG is one of the sources planned so far,
// itself included (by device and inode); a source that is itself where an
// earlier job writes its JPEG is refused too (SourceIsDestination: it would
// be read while, or after, being replaced). An existing JPEG is skipped as
// |whenExists| says. A later source that an earlier JPEG replaces cannot be
// known when that JPEG is planned: only its name is then refused.
class JobPlanner {
 public:
  // The checks' file is made in |temporaryFolder| ($TMPDIR).
  // Errors: EFCreateError(temporaryFolder) when it cannot be.
  JobPlanner(Placement placement, std::string outputFolder, WhenExists whenExists, bool recursive,
             const std::string& temporaryFolder);

  // The jobs of |named| (a file as it is, a folder's bitmaps as
  // expandSources finds them, no folder twice) added to |jobs|; a folder
  // that cannot be read is added to |unreadableFolders|.
  // Errors: EWriteError, EReadError when the checks' file fails.
  void plan(const std::string& named, std::deque<Job>& jobs, std::vector<Error>& unreadableFolders);

 private:
  Job planSource(const Source& source);

  Placement placement_;
  std::string outputFolder_;
  WhenExists whenExists_;
  SourceExpander expander_;
  EntryKeys keys_;
  // "D" and a destination's sameEntryKey, "S" and a source's device and
  // inode: each with the source that took it first.
  SpooledKeySet taken_;
};

// The next job of a streamed batch, or none at its end. Called by one thread
// at a time, from any of the batch's threads; it may block (reading a list).
// It must not throw.
using JobFeed = std::function<std::optional<Job>()>;

// Runs the jobs a feed gives, as runJobs runs a planned batch: on a pool of
// threads, each outcome reported in order to a BatchObserver, the figures
// of its progress readable from any thread.
class StreamedBatch {
 public:
  // At most |window| jobs are held: a job is taken from the feed only when
  // fewer than |window| jobs after the last one reported have been taken.
  explicit StreamedBatch(JobFeed feed, std::size_t window = 1024);
  StreamedBatch(const StreamedBatch&) = delete;
  StreamedBatch& operator=(const StreamedBatch&) = delete;

  // Takes jobs from the feed until it gives none and runs each with |run|,
  // at most |threads| at once (the calling thread is one of them); returns
  // when all are reported. Once |stop| is requested no more jobs are taken
  // and running conversions stop between rows (their jobs end Cancelled).
  void run(unsigned threads, BatchObserver& observer, std::stop_token stop, const JobRunner& run);

  // Job |index|: valid from the moment it is taken (before the observer is
  // told it started) until its report returns.
  const Job& job(std::size_t index) const { return slots_[index % window_].job; }

  // The figures so far: |files| counts the jobs taken, known (filesKnown)
  // once the feed has ended; until then no time left is given.
  ProgressFigures figures() const;

 private:
  struct Slot {
    Job job;
    std::optional<Outcome> outcome;
    std::int64_t bytes = 0;  // the source's size when it converts, else 0
    std::atomic<std::int64_t> partial{0};
  };

  // The next job's index, once it is taken from the feed; none at the end.
  std::optional<std::size_t> take(const std::stop_token& stop);
  void done(std::size_t index, Outcome outcome, BatchObserver& observer);

  JobFeed feed_;
  const std::size_t window_;
  std::unique_ptr<Slot[]> slots_;

  std::mutex feedMutex_;  // guards ended_ and next_, and calls to the feed
  bool ended_ = false;
  std::size_t next_ = 0;

  std::mutex reportMutex_;  // guards reported_ and the outcomes, serialises report()
  std::condition_variable reportedChanged_;
  std::size_t reported_ = 0;

  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::atomic<bool> complete_{false};
  std::atomic<std::size_t> files_{0};
  OutcomeCounts counts_;
  std::atomic<std::int64_t> bytes_{0};
  std::atomic<std::int64_t> finishedBytes_{0};
  std::atomic<std::int64_t> partialBytes_{0};  // of the running jobs
  mutable std::atomic<std::int64_t> lastBytesDone_{0};
};

}  // namespace kastelmo::batch
