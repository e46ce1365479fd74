#pragma once

// The threads of a batch or of one conversion, and the work that splits into
// parts among them: a piece of work (the strips of one picture, say) is
// posted, and threads that have nothing of their own to do take part in it
// beside the thread that posted it.

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

namespace kastelmo {

// Work that several threads can do at once, a part at a time.
class SplitWork {
 public:
  virtual ~SplitWork() = default;
  // Does parts of the work until none is left to take, then returns; called
  // on any number of threads at once. It must not throw: a part that fails
  // is the work's to record.
  virtual void takeParts() noexcept = 0;
};

// A thread for work beside its starter's own, started on another processor
// where the process may run on more than one, then free to run on any of
// them. (A thread started plainly is often queued first on its starter's
// processor, and one of the two waits there for the system to move the
// other, a scheduler tick or more, several milliseconds, while another
// processor idles.) Stopped (its std::stop_token) and joined when
// destroyed, as a std::jthread is.
class BesideThread {
 public:
  // Runs body(std::stop_token). Errors: std::system_error when no thread
  // can be started, as std::thread.
  explicit BesideThread(std::function<void(std::stop_token)> body);
  ~BesideThread();
  BesideThread(BesideThread&& other) noexcept;
  BesideThread& operator=(BesideThread&&) = delete;
  BesideThread(const BesideThread&) = delete;
  BesideThread& operator=(const BesideThread&) = delete;

 private:
  struct Start;
  static void* run(void* start) noexcept;

  pthread_t thread_{};
  std::unique_ptr<Start> start_;  // what the thread runs; none once moved from
};

// The processors this process may run on (at least 1).
unsigned availableProcessors();

// A pool of threads for one owner: a batch, whose threads each take whole
// files and then help with the strips of the pictures still converting, or
// one conversion, whose threads only ever help. At most threads() threads
// work at once, the owner's own thread among them; every other one is the
// pool's, started as it is needed and stopped and joined with the pool.
class HelperThreads {
 public:
  // Whether the owner starts threads for work of its own (startWorker).
  enum class Workers { None, ToCome };

  // With Workers::None, work posted starts as many threads as the limit
  // leaves, the first time it is posted (none for a picture never split).
  // With Workers::ToCome, posted work starts none until lastWorkerStarted():
  // the threads are kept for the owner's workers.
  explicit HelperThreads(unsigned threads, Workers workers = Workers::None);
  // Stops and joins every thread of the pool's. Nothing may be posted then.
  ~HelperThreads();

  HelperThreads(const HelperThreads&) = delete;
  HelperThreads& operator=(const HelperThreads&) = delete;

  unsigned threads() const noexcept { return threads_; }

  // Starts a thread of the pool's that runs |body|, then helps with posted
  // work until the pool goes; false when threads() already work, or the
  // system gives no more threads. |body| must not throw.
  bool startWorker(std::function<void()> body);
  // The owner starts no more workers: each of its threads helps once its
  // own work ends, and posted work may start threads up to the limit.
  void lastWorkerStarted();

  // Whether a thread would take part in work posted now, or soon: one
  // waiting in lend(), one the pool would start, or any once the last
  // worker has started. Work that costs a little more split than whole is
  // better done whole when none would.
  bool anyHelpers();

  // Offers |work| to the helpers until withdraw(): each that comes calls
  // work.takeParts() once.
  void post(SplitWork& work);
  // No helper starts on |work| any more; returns once every helper that
  // started on it has returned from takeParts().
  void withdraw(SplitWork& work);

  // The calling thread (the owner's) helps with posted work until |until|
  // is stopped (it finishes the takeParts() it is in first).
  void lend(std::stop_token until);

 private:
  struct Posting {
    SplitWork* work;
    std::size_t inside;  // helpers in its takeParts()
    bool open;           // helpers may still start on it
  };

  Posting* find(const SplitWork& work);
  Posting* firstOpen();
  // Starts a thread running |body| (the mutex held); false when none can be.
  bool startLocked(std::function<void(std::stop_token)> body);

  const unsigned threads_;
  std::mutex mutex_;
  std::condition_variable_any changed_;  // a posting opened or closed, or a helper left one
  std::vector<Posting> postings_;
  unsigned waiting_ = 0;  // threads in lend() waiting for work
  bool workersToCome_;
  std::vector<BesideThread> started_;  // last: stopped and joined before the rest goes
};

// |work| posted on |helpers| (none: nothing is posted) for as long as this
// lives; the destructor withdraws it, waiting for its helpers.
class PostedWork {
 public:
  PostedWork(HelperThreads* helpers, SplitWork& work) : helpers_(helpers), work_(work) {
    if (helpers_) helpers_->post(work_);
  }
  ~PostedWork() {
    if (helpers_) helpers_->withdraw(work_);
  }
  PostedWork(const PostedWork&) = delete;
  PostedWork& operator=(const PostedWork&) = delete;

 private:
  HelperThreads* helpers_;
  SplitWork& work_;
};

}  // namespace kastelmo
