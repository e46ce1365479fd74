#pragma once

// Threads lent to work that splits into parts: a piece of work (the strips
// of one picture, say) is posted here, and threads that have nothing of their
// own to do take part in it beside the thread that posted it. The threads are
// either the board's own, started the first time work is posted (one
// conversion on every processor), or threads lent by their owner once their
// own work has run out (a batch's threads once no file is left to start).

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

class HelperThreads {
 public:
  // At most |threads| threads in all (at least 1) take part in what is
  // posted, the poster's own thread among them. |ownThreads| of them (fewer
  // than |threads|) are the board's own, started the first time work is
  // posted (none for work that never is), which help until the board is
  // destroyed; the others are lent with lend().
  explicit HelperThreads(unsigned threads, unsigned ownThreads = 0);
  // Stops and joins the board's own threads. Nothing may be posted then.
  ~HelperThreads();

  HelperThreads(const HelperThreads&) = delete;
  HelperThreads& operator=(const HelperThreads&) = delete;

  unsigned threads() const noexcept { return threads_; }

  // Whether a thread would take part in work posted now, or soon: one of
  // the board's own not yet started, a thread waiting in lend(), or any
  // thread once lendersToCome() was called. Work that costs a little more
  // split than whole is better done whole when none would.
  bool anyHelpers();
  // The lenders' owners have no more work of their own to start: each will
  // lend itself once its current work ends.
  void lendersToCome();

  // Offers |work| to the helpers until withdraw(): each that comes calls
  // work.takeParts() once.
  void post(SplitWork& work);
  // No helper starts on |work| any more; returns once every helper that
  // started on it has returned from takeParts().
  void withdraw(SplitWork& work);

  // The calling thread helps with posted work until |until| is stopped
  // (it finishes the takeParts() it is in first).
  void lend(std::stop_token until);

 private:
  struct Posting {
    SplitWork* work;
    std::size_t inside;  // helpers in its takeParts()
    bool open;           // helpers may still start on it
  };

  Posting* find(const SplitWork& work);
  Posting* firstOpen();

  const unsigned threads_;
  const unsigned ownThreads_;
  std::mutex mutex_;
  std::condition_variable_any changed_;  // a posting opened or closed, or a helper left one
  std::vector<Posting> postings_;
  unsigned waiting_ = 0;  // threads in lend() waiting for work
  bool lendersToCome_ = false;
  std::vector<BesideThread> own_;  // last: stopped and joined before the rest goes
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
