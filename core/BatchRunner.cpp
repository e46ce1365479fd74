#include "core/BatchRunner.h"

#include <sched.h>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

namespace kastelmo::batch {

unsigned availableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

void runInParallel(std::size_t count, unsigned threads,
                   const std::function<Outcome(std::size_t, HelperThreads& helpers)>& work, BatchObserver& observer) {
  if (count == 0) return;
  // A thread for each job as long as there are more jobs than threads; the
  // rest only ever help, started when a job first needs them.
  const auto jobThreads = static_cast<unsigned>(std::min<std::size_t>(std::max(threads, 1u), count));
  HelperThreads helpers(threads, std::max(threads, 1u) - jobThreads);
  std::stop_source allEnded;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> ended{0};
  std::mutex mutex;  // guards outcomes and reported, and serialises report()
  std::vector<std::optional<Outcome>> outcomes(count);
  std::size_t reported = 0;

  const auto worker = [&] {
    for (std::size_t index = next++; index < count; index = next++) {
      // The last job to start: every thread lends itself once its job ends,
      // so this one and those still running may as well be split.
      if (index + 1 == count) helpers.lendersToCome();
      observer.started(index);
      Outcome outcome = work(index, helpers);
      observer.finished(index, outcome);
      {
        const std::lock_guard lock(mutex);
        outcomes[index] = std::move(outcome);
        for (; reported < count && outcomes[reported]; ++reported) {
          observer.report(reported, *outcomes[reported]);
          outcomes[reported].reset();
        }
      }
      if (++ended == count) allEnded.request_stop();
    }
    // Nothing left to start: strips of the pictures still being converted.
    helpers.lend(allEnded.get_token());
  };

  {
    std::vector<BesideThread> pool;
    pool.reserve(jobThreads - 1);
    try {
      for (unsigned i = 1; i < jobThreads; ++i) pool.emplace_back([&](std::stop_token) { worker(); });
    } catch (const std::system_error&) {
      // No more threads to be had: the ones running share the work.
    }
    worker();
  }  // the helpers are joined here
}

void runInParallel(std::size_t count, unsigned threads, const std::function<Outcome(std::size_t)>& work,
                   BatchObserver& observer) {
  runInParallel(
      count, threads, [&](std::size_t index, HelperThreads&) { return work(index); }, observer);
}

BatchProgress::BatchProgress(const std::vector<Job>& jobs)
    : jobBytes_(jobs.size()), partialBytes_(std::make_unique<std::atomic<std::int64_t>[]>(jobs.size())) {
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    jobBytes_[i] = jobs[i].converts() ? jobs[i].sourceBytes : 0;
    totalBytes_ += jobBytes_[i];
    partialBytes_[i].store(0, std::memory_order_relaxed);
  }
}

void BatchProgress::rowsDone(std::size_t index, std::int64_t done, std::int64_t total) {
  if (total <= 0) return;
  // Of a huge source's size, done / total: computed without overflow.
  const auto bytes = static_cast<std::int64_t>(static_cast<double>(jobBytes_[index]) * static_cast<double>(done) /
                                               static_cast<double>(total));
  partialBytes_[index].store(bytes, std::memory_order_relaxed);
}

void OutcomeCounts::count(const Outcome& outcome) {
  using Status = Outcome::Status;
  switch (outcome.status) {
    case Status::Converted:
      ++converted_;
      break;
    case Status::Skipped:
      ++skipped_;
      break;
    case Status::Refused:
    case Status::Failed:
      ++failed_;
      break;
    case Status::Cancelled:
      break;
  }
  ++done_;
}

void OutcomeCounts::fill(ProgressFigures& figures) const {
  figures.filesDone = done_.load();
  figures.converted = converted_.load();
  figures.skipped = skipped_.load();
  figures.failed = failed_.load();
}

void BatchProgress::finished(std::size_t index, const Outcome& outcome) {
  partialBytes_[index].store(0, std::memory_order_relaxed);
  // A job that ends without converting (failed, stopped) leaves the figures
  // as though it had been done: what is left is what the others still need.
  finishedBytes_ += jobBytes_[index];
  counts_.count(outcome);
}

ProgressFigures BatchProgress::figures() const {
  ProgressFigures f;
  f.files = jobBytes_.size();
  counts_.fill(f);
  f.bytes = totalBytes_;
  f.bytesDone = finishedBytes_.load();
  for (std::size_t i = 0; i < jobBytes_.size(); ++i) f.bytesDone += partialBytes_[i].load(std::memory_order_relaxed);
  f.bytesDone = std::min(f.bytesDone, f.bytes);
  // A job that is ending drops its rows before its whole size is added: the
  // figure never steps back for that moment.
  f.bytesDone = std::max(f.bytesDone, lastBytesDone_.load(std::memory_order_relaxed));
  lastBytesDone_.store(f.bytesDone, std::memory_order_relaxed);
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  if (f.seconds > 0) f.bytesPerSecond = static_cast<double>(f.bytesDone) / f.seconds;
  if (f.bytesDone > 0 && f.bytesPerSecond > 0)
    f.secondsLeft = static_cast<double>(f.bytes - f.bytesDone) / f.bytesPerSecond;
  return f;
}

namespace {

// Tells |observer| of a job starting only while no stop was asked for: a
// job that a stop cancels before it starts is no job started.
class StartsBeforeStop : public BatchObserver {
 public:
  StartsBeforeStop(BatchObserver& observer, std::stop_token stop) : observer_(observer), stop_(std::move(stop)) {}
  void started(std::size_t index) override {
    if (!stop_.stop_requested()) observer_.started(index);
  }
  void finished(std::size_t index, const Outcome& outcome) override { observer_.finished(index, outcome); }
  void report(std::size_t index, const Outcome& outcome) override { observer_.report(index, outcome); }

 private:
  BatchObserver& observer_;
  std::stop_token stop_;
};

}  // namespace

void runJobs(const std::vector<Job>& jobs, unsigned threads, BatchObserver& observer, BatchProgress& progress,
             std::stop_token stop, const JobRunner& run) {
  StartsBeforeStop told(observer, stop);
  runInParallel(
      jobs.size(), threads,
      [&](std::size_t index, HelperThreads& helpers) {
        Outcome outcome;
        outcome.status = Outcome::Status::Cancelled;
        if (!stop.stop_requested() || !jobs[index].converts()) {
          RowProgress rows;
          rows.stop = stop;
          rows.helpers = &helpers;
          rows.rowsDone = [&progress, index](std::int64_t done, std::int64_t total) {
            progress.rowsDone(index, done, total);
          };
          outcome = run(index, rows);
        }
        progress.finished(index, outcome);
        return outcome;
      },
      told);
}

void runJobs(const std::vector<Job>& jobs, const JobSettings& settings, unsigned threads, BatchObserver& observer,
             BatchProgress& progress, std::stop_token stop) {
  runJobs(jobs, threads, observer, progress, std::move(stop),
          [&](std::size_t index, const RowProgress& rows) { return runJob(jobs[index], settings, &rows); });
}

}  // namespace kastelmo::batch
