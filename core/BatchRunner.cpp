#include "core/BatchRunner.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace kastelmo::batch {

// What one run shares among its threads. The pool is the last member: its
// threads are joined before the rest goes.
struct Batch::Run {
  BatchObserver& observer;
  std::stop_token stop;
  const JobRunner& convert;
  HelperThreads pool;
};

Batch::Batch(std::vector<Job> jobs, std::size_t window)
    : Batch(std::optional(std::move(jobs)), {}, window) {}

Batch::Batch(JobFeed feed, std::size_t window) : Batch(std::nullopt, std::move(feed), window) {}

Batch::Batch(std::optional<std::vector<Job>> planned, JobFeed feed, std::size_t window)
    : planned_(std::move(planned)),
      feed_(std::move(feed)),
      // A planned batch holds no more slots than it has jobs.
      window_(std::max<std::size_t>(planned_ ? std::min(window, planned_->size()) : window, 1)),
      slots_(std::make_unique<Slot[]>(window_)),
      filesKnown_(planned_.has_value()) {
  if (!planned_) return;
  files_ = planned_->size();
  std::int64_t bytes = 0;
  for (const Job& job : *planned_) bytes += job.converts() ? job.sourceBytes : 0;
  bytes_ = bytes;
}

const Job& Batch::job(std::size_t index) const { return planned_ ? (*planned_)[index] : slotOf(index).job; }

std::optional<std::size_t> Batch::take(Run& run) {
  std::size_t index = 0;
  bool last = false;
  {
    const std::lock_guard feedLock(feedMutex_);
    if (ended_) return std::nullopt;
    {
      // Job next_ takes the slot of job next_ - window_: it waits until that
      // one is reported.
      std::unique_lock lock(reportMutex_);
      reportedChanged_.wait(lock, [&] { return next_ < reported_ + window_; });
    }
    std::optional<Job> fed;
    if (planned_) {
      // A planned batch gives every job an outcome, a stop or not.
      last = next_ + 1 >= planned_->size();
    } else if (!run.stop.stop_requested()) {
      fed = feed_();
    }
    if (planned_ ? next_ >= planned_->size() : !fed) {
      ended_ = true;
      filesKnown_ = true;
      taken_ = next_;
      if (endedJobs_.load() == next_) allEnded_.request_stop();
      run.pool.lastWorkerStarted();
      return std::nullopt;
    }
    index = next_++;
    Slot& slot = slotOf(index);
    if (fed) slot.job = std::move(*fed);
    slot.bytes = job(index).converts() ? job(index).sourceBytes : 0;
    slot.partial.store(0, std::memory_order_relaxed);
    if (!planned_) {
      bytes_ += slot.bytes;
      ++files_;
    }
  }
  // The next job goes to a thread of its own while there are threads to
  // start; after the last one, the threads the pool has left help with
  // strips.
  if (last) {
    run.pool.lastWorkerStarted();
  } else {
    run.pool.startWorker([this, &run] { work(run); });
  }
  return index;
}

namespace {

// The outcome of |convert|, whatever it throws: an error fails the job alone.
Outcome runCaught(const JobRunner& convert, std::size_t index, const RowProgress& rows, HelperThreads& pool) {
  try {
    return convert(index, rows, pool);
  } catch (...) {
    return outcomeOfException(std::current_exception());
  }
}

}  // namespace

void Batch::work(Run& run) {
  while (const std::optional<std::size_t> taken = take(run)) {
    const std::size_t index = *taken;
    Slot& slot = slotOf(index);
    Outcome outcome;
    outcome.status = Outcome::Status::Cancelled;
    if (!run.stop.stop_requested() || !job(index).converts()) {
      if (!run.stop.stop_requested()) run.observer.started(index);
      RowProgress rows;
      rows.stop = run.stop;
      rows.rowsDone = [this, &slot](std::int64_t done, std::int64_t total) {
        if (total <= 0) return;
        // Of a huge source's size, done / total: computed without overflow.
        const auto bytes = static_cast<std::int64_t>(static_cast<double>(slot.bytes) * static_cast<double>(done) /
                                                     static_cast<double>(total));
        partialBytes_ += bytes - slot.partial.exchange(bytes, std::memory_order_relaxed);
      };
      outcome = runCaught(run.convert, index, rows, run.pool);
    }
    done(index, std::move(outcome), run.observer);
  }
}

void Batch::done(std::size_t index, Outcome outcome, BatchObserver& observer) {
  Slot& slot = slotOf(index);
  partialBytes_ -= slot.partial.exchange(0, std::memory_order_relaxed);
  // A job that ends without converting (failed, stopped) leaves the figures
  // as though it had been done: what is left is what the others still need.
  finishedBytes_ += slot.bytes;
  switch (tallyOf(outcome.status)) {
    case Tally::Converted:
      ++converted_;
      break;
    case Tally::Skipped:
      ++skipped_;
      break;
    case Tally::Failed:
      ++failed_;
      break;
    case Tally::Stopped:
      break;
  }
  ++done_;
  observer.finished(index, outcome);

  std::unique_lock lock(reportMutex_);
  slot.outcome = std::move(outcome);
  // One thread reports at a time, outside the lock; what ends meanwhile is
  // reported by it too. An outcome in the slot of reported_ is that job's:
  // the slot's next job is not taken before reported_ has passed it.
  if (!reporting_) {
    reporting_ = true;
    while (slotOf(reported_).outcome) {
      const Outcome next = std::move(*slotOf(reported_).outcome);
      lock.unlock();
      observer.report(reported_, next);
      lock.lock();
      slotOf(reported_).outcome.reset();
      ++reported_;
      reportedChanged_.notify_all();
    }
    reporting_ = false;
  }
  lock.unlock();
  if (++endedJobs_ == taken_.load()) allEnded_.request_stop();
}

void Batch::run(unsigned threads, BatchObserver& observer, std::stop_token stop, const JobRunner& convert) {
  Run run{observer, std::move(stop), convert, HelperThreads(threads, HelperThreads::Workers::ToCome)};
  work(run);
  // No job left to take: strips of the pictures still being converted,
  // until every job has ended.
  run.pool.lend(allEnded_.get_token());
}  // the pool's threads are joined here, the last reports made

void Batch::run(unsigned threads, const JobSettings& settings, BatchObserver& observer, std::stop_token stop) {
  run(threads, observer, std::move(stop),
      [&](std::size_t index, const RowProgress& rows, HelperThreads& pool) {
        return runJob(job(index), settings, &rows, &pool);
      });
}

ProgressFigures Batch::figures() const {
  ProgressFigures f;
  // Read before the counts: a list that has ended has all its jobs counted.
  f.filesKnown = filesKnown_.load();
  f.files = files_.load();
  f.filesDone = done_.load();
  f.converted = converted_.load();
  f.skipped = skipped_.load();
  f.failed = failed_.load();
  f.bytes = bytes_.load();
  f.bytesDone = std::clamp<std::int64_t>(finishedBytes_.load() + partialBytes_.load(), 0, f.bytes);
  // A job that is ending drops its rows before its whole size is added: the
  // figure never steps back for that moment.
  f.bytesDone = std::max(f.bytesDone, std::min(f.bytes, lastBytesDone_.load(std::memory_order_relaxed)));
  lastBytesDone_.store(f.bytesDone, std::memory_order_relaxed);
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  if (f.seconds > 0) f.bytesPerSecond = static_cast<double>(f.bytesDone) / f.seconds;
  // The time left is known once the list is.
  if (f.filesKnown && f.bytesDone > 0 && f.bytesPerSecond > 0) {
    f.secondsLeft = static_cast<double>(f.bytes - f.bytesDone) / f.bytesPerSecond;
  }
  return f;
}

}  // namespace kastelmo::batch
