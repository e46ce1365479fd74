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

TEST(HelperThreads, OwnThreadsTakePartBesideThePoster) {
  for (const unsigned threads : {1u, 2u, 4u}) {
    SCOPED_TRACE(threads);
    HelperThreads helpers(threads, threads - 1);
    Gathering work(static_cast<int>(threads));
    {
      const PostedWork posted(&helpers, work);
      work.takeParts();
    }
    EXPECT_FALSE(work.timedOut());
    EXPECT_EQ(work.threads(), threads);
  }
}

TEST(HelperThreads, ZeroThreadsIsOne) { EXPECT_EQ(HelperThreads(0, 1).threads(), 1u); }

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
  HelperThreads helpers(2, 1);
  helpers.post(work);
  ASSERT_EQ(work.entered.get_future().wait_for(1min), std::future_status::ready);
  helpers.withdraw(work);
  EXPECT_TRUE(work.left);
}

// A lent thread helps with what is posted and goes back to its owner once
// its stop is asked for; a work it has left is not entered again.
TEST(HelperThreads, LentThreadsHelpUntilStopped) {
  HelperThreads helpers(3);
  std::stop_source stop;
  std::jthread first([&] { helpers.lend(stop.get_token()); });
  std::jthread second([&] { helpers.lend(stop.get_token()); });
  Gathering work(3);
  helpers.post(work);
  work.takeParts();
  helpers.withdraw(work);
  EXPECT_FALSE(work.timedOut());
  EXPECT_EQ(work.threads(), 3u);

  auto ended = std::async(std::launch::async, [&] {
    stop.request_stop();
    first.join();
    second.join();
  });
  EXPECT_EQ(ended.wait_for(1min), std::future_status::ready);
}

// Helpers: an own thread not started yet, a lent thread waiting, or any
// once their owners have said they come; not a lent thread inside work, nor
// a board without any.
TEST(HelperThreads, HelpersWhenAThreadWouldTakePart) {
  EXPECT_TRUE(HelperThreads(2, 1).anyHelpers());
  EXPECT_FALSE(HelperThreads(1).anyHelpers());
  HelperThreads lent(2);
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
  lent.lendersToCome();
  EXPECT_TRUE(lent.anyHelpers());
  HelperThreads alone(1);
  alone.lendersToCome();
  EXPECT_FALSE(alone.anyHelpers());
}

}  // namespace
}  // namespace kastelmo
