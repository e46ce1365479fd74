#include "base/HelperThreads.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

namespace kastelmo {

struct BesideThread::Start {
  std::function<void(std::stop_token)> body;
  std::stop_source stop;
  cpu_set_t allowed;  // the processors the process may run on
};

BesideThread::BesideThread(std::function<void(std::stop_token)> body)
    : start_(std::make_unique<Start>(Start{std::move(body), {}, {}})) {
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes); error != 0) throw std::system_error(error, std::generic_category());
  // The thread is placed on the others before it first runs (the library
  // sets a new thread's processors before it lets it start).
  CPU_ZERO(&start_->allowed);
  const int here = sched_getcpu();
  if (sched_getaffinity(0, sizeof start_->allowed, &start_->allowed) == 0 && here >= 0 && here < CPU_SETSIZE &&
      CPU_ISSET(here, &start_->allowed) && CPU_COUNT(&start_->allowed) > 1) {
    cpu_set_t others = start_->allowed;
    CPU_CLR(here, &others);
    pthread_attr_setaffinity_np(&attributes, sizeof others, &others);
  } else {
    CPU_ZERO(&start_->allowed);
  }
  int error = pthread_create(&thread_, &attributes, run, start_.get());
  pthread_attr_destroy(&attributes);
  // Processors taken from the process meanwhile: started as any thread is.
  if (error == EINVAL && CPU_COUNT(&start_->allowed) > 0) {
    CPU_ZERO(&start_->allowed);
    error = pthread_create(&thread_, nullptr, run, start_.get());
  }
  if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_create");
}

void* BesideThread::run(void* start) noexcept {
  Start& s = *static_cast<Start*>(start);
  // Free to run on any of the process's processors from now on.
  if (CPU_COUNT(&s.allowed) > 0) sched_setaffinity(0, sizeof s.allowed, &s.allowed);
  s.body(s.stop.get_token());
  return nullptr;
}

BesideThread::BesideThread(BesideThread&& other) noexcept : thread_(other.thread_), start_(std::move(other.start_)) {}

BesideThread::~BesideThread() {
  if (!start_) return;
  start_->stop.request_stop();
  pthread_join(thread_, nullptr);
}

unsigned availableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

HelperThreads::HelperThreads(unsigned threads, Workers workers)
    : threads_(std::max(threads, 1u)), workersToCome_(workers == Workers::ToCome) {}

// The pool's threads are stopped and joined by their BesideThreads, the last members.
HelperThreads::~HelperThreads() = default;

HelperThreads::Posting* HelperThreads::find(const SplitWork& work) {
  const auto it = std::find_if(postings_.begin(), postings_.end(), [&](const Posting& p) { return p.work == &work; });
  return it == postings_.end() ? nullptr : &*it;
}

HelperThreads::Posting* HelperThreads::firstOpen() {
  // The oldest first: its picture is the one the others wait for in order.
  const auto it = std::find_if(postings_.begin(), postings_.end(), [](const Posting& p) { return p.open; });
  return it == postings_.end() ? nullptr : &*it;
}

bool HelperThreads::startLocked(std::function<void(std::stop_token)> body) {
  // The owner's thread is the first of threads_.
  if (started_.size() + 1 >= threads_) return false;
  try {
    started_.reserve(threads_ - 1);
    started_.emplace_back(std::move(body));
  } catch (const std::system_error&) {
    return false;  // no more threads to be had: the ones running share the work
  }
  return true;
}

bool HelperThreads::startWorker(std::function<void()> body) {
  const std::lock_guard lock(mutex_);
  return startLocked([this, body = std::move(body)](std::stop_token stop) {
    body();
    lend(stop);
  });
}

void HelperThreads::lastWorkerStarted() {
  const std::lock_guard lock(mutex_);
  workersToCome_ = false;
}

void HelperThreads::post(SplitWork& work) {
  {
    const std::lock_guard lock(mutex_);
    postings_.push_back({&work, 0, true});
    if (!workersToCome_) {
      while (startLocked([this](std::stop_token stop) { lend(stop); })) {
      }
    }
  }
  changed_.notify_all();
}

void HelperThreads::withdraw(SplitWork& work) {
  std::unique_lock lock(mutex_);
  find(work)->open = false;
  changed_.wait(lock, [&] { return find(work)->inside == 0; });
  postings_.erase(postings_.begin() + (find(work) - postings_.data()));
}

bool HelperThreads::anyHelpers() {
  const std::lock_guard lock(mutex_);
  return waiting_ != 0 || (!workersToCome_ && threads_ > 1);
}
void HelperThreads::lend(std::stop_token until) {
  std::unique_lock lock(mutex_);
  ++waiting_;
  for (;;) {
    changed_.wait(lock, until, [&] { return firstOpen() != nullptr; });
    if (until.stop_requested()) break;
    Posting* posting = firstOpen();
    SplitWork& work = *posting->work;
    ++posting->inside;
    --waiting_;
    lock.unlock();
    work.takeParts();
    lock.lock();
    ++waiting_;
    // It returned: no part is left to take, and no other helper need start.
    posting = find(work);
    --posting->inside;
    posting->open = false;
    changed_.notify_all();
  }
  --waiting_;
}

}  // namespace kastelmo
