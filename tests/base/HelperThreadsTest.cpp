#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>

#include "base/HelperThreads.h"

namespace kastelmo {
namespace {

using namespace std::chrono_literals;

// Work whose every part waits, a minute at most, for |expected| threads to
// be inside it at once: a helper that never comes fails the test instead
// of hanging it.
class Gathering : public SplitWork {
 public:
  explicit Gathering(int expected) : expected_(expected) {}

  void takeParts() noexcept override {
    std::unique_lock lock(mutex_);
    threads_.insert(std::this_thread::get_id());
    ++inside_;
    changed_.notify_all();
    if (!changed_.wait_for(lock, 1min, [&] { return inside_ >= expected_; })) timedOut_ = true;
  }

  std::size_t threads() {
    const std::lock_guard lock(mutex_);
    return threads_.size();
  }
  bool timedOut() {
    const std::lock_guard lock(mutex_);
    return timedOut_;
  }

 private:
  const int expected_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::thread::id> threads_;
  int inside_ = 0;
  bool timedOut_ = false;
};

// A thread for work beside its starter's starts on another processor (the
// starter keeps its own), then may run on every processor the process may:
// it is placed, not pinned. Ten starts, each on the processor the starter
// was on just before (a start during which the starter moved is not
// counted); with one processor, the thread runs there.
TEST(BesideThread, StartsOffItsStartersProcessorThenRunsAnywhere) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int counted = 0;
  for (int i = 0; i < 10; ++i) {
    std::promise<std::pair<int, cpu_set_t>> first;
    const int starter = sched_getcpu();
    {
      BesideThread thread([&](std::stop_token) {
        cpu_set_t mine;
        sched_getaffinity(0, sizeof mine, &mine);
        first.set_value({sched_getcpu(), mine});
      });
      const auto [processor, mine] = first.get_future().get();
      EXPECT_TRUE(CPU_EQUAL(&mine, &allowed)) << "free to run on every processor";
      if (sched_getcpu() != starter) continue;
      ++counted;
      if (CPU_COUNT(&allowed) > 1) {
        EXPECT_NE(processor, starter);
      }
    }
  }
  EXPECT_GT(counted, 0);
}

// Destroying the thread asks it to stop and waits for its end.
TEST(BesideThread, StopsAndJoinsWhenDestroyed) {
  std::atomic<bool> ended{false};
  {
    BesideThread thread([&](std::stop_token stop) {
      std::mutex mutex;
      std::condition_variable_any stopped;
      std::unique_lock lock(mutex);
      stopped.wait_for(lock, stop, 60s, [] { return false; });
      EXPECT_TRUE(stop.stop_requested()) << "woken by the stop, not the minute";
      ended = true;
    });
  }
  EXPECT_TRUE(ended);
}

// A pool for one work: the work posted gets every thread the limit allows,
// started when it is first posted.
TEST(HelperThreads, PostedWorkGetsThePoolsThreadsBesideThePoster) {
  for (const unsigned threads : {1u, 2u, 4u}) {
    SCOPED_TRACE(threads);
    HelperThreads pool(threads);
    Gathering work(static_cast<int>(threads));
    {
      const PostedWork posted(&pool, work);
      work.takeParts();
    }
    EXPECT_FALSE(work.timedOut());
    EXPECT_EQ(work.threads(), threads);
  }
}

TEST(HelperThreads, ZeroThreadsIsOne) { EXPECT_EQ(HelperThreads(0).threads(), 1u); }

// Withdrawing waits for a helper still inside the work: the work may end
// (and its memory go) only then.
TEST(HelperThreads, WithdrawWaitsForTheHelpersInside) {
  struct Slow : SplitWork {
    std::promise<void> entered;
    std::atomic<bool> left{false};
    void takeParts() noexcept override {
      entered.set_value();
      std::this_thread::sleep_for(50ms);
      left = true;
    }
  } work;
  HelperThreads pool(2);
  pool.post(work);
  ASSERT_EQ(work.entered.get_future().wait_for(1min), std::future_status::ready);
  pool.withdraw(work);
  EXPECT_TRUE(work.left);
}

// A pool whose owner starts workers: never more threads than the limit, the
// owner's counted; posted work starts no thread while workers may come, and
// the workers help with it once their own work ends.
TEST(HelperThreads, WorkersCountTowardsTheLimitAndHelpOnceDone) {
  HelperThreads pool(3, HelperThreads::Workers::ToCome);
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::atomic<int> workersDone{0};
  const auto ownWork = [&] {
    released.wait();
    ++workersDone;
  };
  EXPECT_TRUE(pool.startWorker(ownWork));
  EXPECT_TRUE(pool.startWorker(ownWork));
  EXPECT_FALSE(pool.startWorker(ownWork)) << "the owner's thread and two workers make three";
  EXPECT_FALSE(pool.anyHelpers()) << "every thread has work of its own";
  release.set_value();
  pool.lastWorkerStarted();
  // Both workers, done, help the owner with what it posts; no third thread starts.
  Gathering work(3);
  {
    const PostedWork posted(&pool, work);
    work.takeParts();
  }
  EXPECT_FALSE(work.timedOut());
  EXPECT_EQ(work.threads(), 3u);
  EXPECT_EQ(workersDone.load(), 2);
}

// The owner's thread lent: it helps with what is posted and goes back to
// its own work once its stop is asked for.
TEST(HelperThreads, TheOwnersThreadHelpsUntilStopped) {
  HelperThreads pool(2, HelperThreads::Workers::ToCome);
  std::stop_source stop;
  std::jthread owner([&] { pool.lend(stop.get_token()); });
  Gathering work(2);
  pool.post(work);
  work.takeParts();
  pool.withdraw(work);
  EXPECT_FALSE(work.timedOut());
  EXPECT_EQ(work.threads(), 2u);

  auto ended = std::async(std::launch::async, [&] {
    stop.request_stop();
    owner.join();
  });
  EXPECT_EQ(ended.wait_for(1min), std::future_status::ready);
}

// Helpers: a thread the pool would start, a thread waiting in lend(), or
// any once the last worker has started; not a thread inside work, nor a
// pool of one thread.
TEST(HelperThreads, HelpersWhenAThreadWouldTakePart) {
  EXPECT_TRUE(HelperThreads(2).anyHelpers());
  EXPECT_FALSE(HelperThreads(1).anyHelpers());
  HelperThreads lent(2, HelperThreads::Workers::ToCome);
  EXPECT_FALSE(lent.anyHelpers());
  std::stop_source stop;
  std::jthread helper([&] { lent.lend(stop.get_token()); });
  const auto waitFor = [&](bool idle) {
    for (int i = 0; i < 6000 && lent.anyHelpers() != idle; ++i) std::this_thread::sleep_for(10ms);
    return lent.anyHelpers() == idle;
  };
  EXPECT_TRUE(waitFor(true));
  // Inside work it is not idle; back from it, it is again.
  struct Held : SplitWork {
    std::promise<void> entered;
    std::promise<void> release;
    void takeParts() noexcept override {
      entered.set_value();
      release.get_future().wait();
    }
  } work;
  lent.post(work);
  ASSERT_EQ(work.entered.get_future().wait_for(1min), std::future_status::ready);
  EXPECT_FALSE(lent.anyHelpers());
  work.release.set_value();
  lent.withdraw(work);
  EXPECT_TRUE(waitFor(true));
  stop.request_stop();
  helper.join();
  EXPECT_FALSE(lent.anyHelpers());
  lent.lastWorkerStarted();
  EXPECT_TRUE(lent.anyHelpers());
  HelperThreads alone(1, HelperThreads::Workers::ToCome);
  alone.lastWorkerStarted();
  EXPECT_FALSE(alone.anyHelpers());
}

}  // namespace
}  // namespace kastelmo
