#include "core/BatchStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace kastelmo::batch {

namespace {

std::string destinationKey(const std::string& entryKey) { return "D" + entryKey; }

std::string sourceKey(const struct stat& st) {
  std::string key = "S";
  key.append(reinterpret_cast<const char*>(&st.st_dev), sizeof st.st_dev);
  key.append(reinterpret_cast<const char*>(&st.st_ino), sizeof st.st_ino);
  return key;
}

// Where the symbolic link |path| leads (the JPEG of an earlier source may be
// replacing that file), or |path| itself when that cannot be told.
std::string whereLinkLeads(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (resolved) return resolved.get();
  // A link to nothing yet (to where the JPEG is to be): its target as
  // written, from the link's folder.
  std::string target(PATH_MAX, '\0');
  const ssize_t size = ::readlink(path.c_str(), target.data(), target.size());
  if (size <= 0 || static_cast<std::size_t>(size) >= target.size()) return path;
  target.resize(static_cast<std::size_t>(size));
  if (target.front() == '/') return target;
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
}

}  // namespace

JobPlanner::JobPlanner(Placement placement, std::string outputFolder, WhenExists whenExists, bool recursive,
                       const std::string& temporaryFolder)
    : placement_(placement),
      outputFolder_(std::move(outputFolder)),
      whenExists_(whenExists),
      expander_(recursive),
      taken_(temporaryFolder) {}

void JobPlanner::plan(const std::string& named, std::deque<Job>& jobs, std::vector<Error>& unreadableFolders) {
  Expansion found;
  expander_.add(named, found);
  for (Error& folder : found.unreadableFolders) unreadableFolders.push_back(std::move(folder));
  for (const Source& source : found.sources) jobs.push_back(planSource(source));
}

Job JobPlanner::planSource(const Source& source) {
  Job job;
  job.source = source.path;
  job.dest = destinationFor(source, placement_, outputFolder_);
  // The same checks as planJobs, in its order; what it compares with the
  // whole batch is compared with the sources planned so far.
  struct stat st {};
  bool found = ::lstat(job.source.c_str(), &st) == 0;
  const bool link = found && S_ISLNK(st.st_mode);
  if (link) found = ::stat(job.source.c_str(), &st) == 0;
  if (found) {
    job.sourceBytes = static_cast<std::int64_t>(st.st_size);
    taken_.insert(sourceKey(st), job.source);
  }
  const std::string dest = destinationKey(keys_.keyOf(job.dest));
  if (auto earlier = taken_.find(dest)) {
    job.refusal = Refusal::DestinationTaken;
    job.otherSource = std::move(*earlier);
    return job;
  }
  taken_.insert(dest, job.source);
  if (::stat(job.dest.c_str(), &st) == 0) {
    if (auto same = taken_.find(sourceKey(st))) {
      job.refusal = Refusal::DestinationIsSource;
      job.otherSource = std::move(*same);
      return job;
    }
  }
  if (auto writer = taken_.find(destinationKey(keys_.keyOf(link ? whereLinkLeads(job.source) : job.source)))) {
    job.refusal = Refusal::SourceIsDestination;
    job.otherSource = std::move(*writer);
    return job;
  }
  job.skip = leavesExisting(job.source, job.dest, whenExists_);
  return job;
}

StreamedBatch::StreamedBatch(JobFeed feed, std::size_t window)
    : feed_(std::move(feed)), window_(std::max<std::size_t>(window, 1)), slots_(std::make_unique<Slot[]>(window_)) {}

std::optional<std::size_t> StreamedBatch::take(const std::stop_token& stop) {
  const std::lock_guard feedLock(feedMutex_);
  if (ended_) return std::nullopt;
  {
    // Job next_ takes the slot of job next_ - window_: it waits until that
    // one is reported.
    std::unique_lock lock(reportMutex_);
    reportedChanged_.wait(lock, [&] { return next_ < reported_ + window_; });
  }
  std::optional<Job> job;
  if (!stop.stop_requested()) job = feed_();
  if (!job) {
    ended_ = true;
    complete_ = true;
    return std::nullopt;
  }
  const std::size_t index = next_++;
  Slot& slot = slots_[index % window_];
  slot.job = std::move(*job);
  slot.bytes = slot.job.converts() ? slot.job.sourceBytes : 0;
  slot.partial.store(0, std::memory_order_relaxed);
  bytes_ += slot.bytes;
  ++files_;
  return index;
}

void StreamedBatch::done(std::size_t index, Outcome outcome, BatchObserver& observer) {
  Slot& slot = slots_[index % window_];
  partialBytes_ -= slot.partial.exchange(0, std::memory_order_relaxed);
  finishedBytes_ += slot.bytes;
  counts_.count(outcome);
  observer.finished(index, outcome);
  {
    const std::lock_guard lock(reportMutex_);
    slot.outcome = std::move(outcome);
    // An outcome in the slot of reported_ is that job's: the slot's next job
    // is not taken before it is reported and its outcome cleared.
    for (Slot* first = &slots_[reported_ % window_]; first->outcome; first = &slots_[reported_ % window_]) {
      observer.report(reported_, *first->outcome);
      first->outcome.reset();
      ++reported_;
    }
  }
  reportedChanged_.notify_all();
}

void StreamedBatch::run(unsigned threads, BatchObserver& observer, std::stop_token stop, const JobRunner& run) {
  const auto worker = [&] {
    while (const std::optional<std::size_t> taken = take(stop)) {
      const std::size_t index = *taken;
      Slot& slot = slots_[index % window_];
      Outcome outcome;
      outcome.status = Outcome::Status::Cancelled;
      if (!stop.stop_requested() || !slot.job.converts()) {
        if (!stop.stop_requested()) observer.started(index);
        RowProgress rows;
        rows.stop = stop;
        rows.rowsDone = [this, &slot](std::int64_t done, std::int64_t total) {
          if (total <= 0) return;
          // Of a huge source's size, done / total: computed without overflow.
          const auto bytes = static_cast<std::int64_t>(static_cast<double>(slot.bytes) * static_cast<double>(done) /
                                                       static_cast<double>(total));
          partialBytes_ += bytes - slot.partial.exchange(bytes, std::memory_order_relaxed);
        };
        outcome = run(index, rows);
      }
      done(index, std::move(outcome), observer);
    }
  };
  {
    std::vector<std::jthread> pool;
    pool.reserve(std::max(threads, 1u) - 1);
    try {
      for (unsigned i = 1; i < threads; ++i) pool.emplace_back(worker);
    } catch (const std::system_error&) {
      // No more threads to be had: the ones running share the work.
    }
    worker();
  }  // the helpers are joined here
}

ProgressFigures StreamedBatch::figures() const {
  ProgressFigures f;
  // Read before the counts: a list that has ended has all its jobs counted.
  f.filesKnown = complete_.load();
  f.files = files_.load();
  counts_.fill(f);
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
