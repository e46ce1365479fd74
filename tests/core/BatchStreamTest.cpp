#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BatchTestHelpers.h"
#include "core/BatchJobs.h"
#include "core/BatchNaming.h"
#include "core/BatchRunner.h"
#include "core/BatchStream.h"
#include "core/SpooledKeySet.h"

namespace kastelmo::batch {
namespace {

namespace fs = std::filesystem;
using Status = Outcome::Status;

// ---- the set of keys kept in a file ----

std::string keyNumber(std::size_t n) { return "key/" + std::to_string(n * 7919) + std::string(n % 5, '\0'); }

// Every key inserted is found with its first value, every other is not,
// across the table's growth and the records' move from memory to the file;
// with a hash that gives every key the same value, only the whole key can
// tell them apart.
TEST(SpooledKeySet, FindsExactlyTheKeysInsertedWithTheirFirstValues) {
  const fs::path dir = test::batchFolder();
  struct Case {
    const char* what;
    SpooledKeySet::Hash hash;
    std::size_t keys;
  };
  const Case cases[] = {
      {"the standard hash", {}, 200'000},
      // 800 keys: the table grows (from 1024 slots) with every key in one run of slots.
      {"one hash for every key", [](std::string_view) -> std::uint64_t { return 42; }, 800},
      {"hashes differing only in the bits that place them",
       [](std::string_view k) -> std::uint64_t { return std::uint64_t{k.size()} << 40; }, 800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpooledKeySet set(dir.string(), c.hash);
    for (std::size_t n = 0; n < c.keys; ++n) {
      ASSERT_TRUE(set.insert(keyNumber(n), "value " + std::to_string(n))) << n;
      if (n % 3 == 0) {
        ASSERT_FALSE(set.insert(keyNumber(n), "second value")) << n;
      }
    }
    EXPECT_EQ(set.size(), c.keys);
    for (std::size_t n = 0; n < c.keys; ++n) {
      const auto value = set.find(keyNumber(n));
      ASSERT_TRUE(value) << n;
      ASSERT_EQ(*value, "value " + std::to_string(n));
      if (n % 16 == 0) {
        ASSERT_FALSE(set.find(keyNumber(n) + "x")) << n;
        ASSERT_FALSE(set.find(keyNumber(n).substr(0, 3))) << n;
      }
    }
    EXPECT_FALSE(set.find(""));
  }
}

// The memory held is the table, a few bytes a key: 8 bytes a slot, at most
// two slots in three... never more than 24 bytes a key whatever their length.
TEST(SpooledKeySet, TakesAFewBytesOfMemoryAKeyWhateverItsLength) {
  const fs::path dir = test::batchFolder();
  SpooledKeySet set(dir.string());
  const std::string longPart(900, 'n');
  for (std::size_t n = 0; n < 100'000; ++n) set.insert(longPart + std::to_string(n), longPart);
  EXPECT_LE(set.tableBytes(), 24 * set.size());
  EXPECT_TRUE(set.find(longPart + "99999"));
}

TEST(SpooledKeySet, AFolderWhereNoFileCanBeMadeIsAnError) { EXPECT_THROW(SpooledKeySet("/nonexistent/folder"), Error); }

// ---- planning as the list comes ----

class Planner : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::batchFolder();
    fs::create_directories(dir_ / "in" / "sub");
    fs::create_directories(dir_ / "out");
    for (const char* name : {"a.bmp", "b.bmp", "sub/a.bmp", "sub/c.bmp"}) test::writeBitmap(dir_ / "in" / name);
  }

  // The jobs of |names| as one planner plans them, one source at a time, as
  // the command line finds them (a SourceExpander, one name at a time).
  std::vector<Job> plan(const std::vector<std::string>& names, WhenExists whenExists = WhenExists::Replace) {
    JobPlanner planner(Placement::IntoFolder, (dir_ / "out").string(), whenExists, dir_.string());
    SourceExpander expander(false);
    std::vector<Job> jobs;
    for (const std::string& name : names) {
      Expansion found;
      expander.add((dir_ / name).string(), found);
      EXPECT_TRUE(found.unreadableFolders.empty());
      for (const Source& source : found.sources) jobs.push_back(planner.plan(source));
    }
    return jobs;
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

// The refusals planJobs gives a batch planned whole, given as each source
// comes: the destination an earlier source takes (however named), the
// destination that is a source planned so far (itself included).
TEST_F(Planner, RefusesAsAWholeBatchIsRefused) {
  fs::create_hard_link(dir_ / "in" / "b.bmp", dir_ / "out" / "hard.jpg");
  fs::create_symlink(dir_ / "in" / "sub" / "c.bmp", dir_ / "out" / "c.jpg");
  struct Case {
    std::vector<std::string> names;
    std::vector<Refusal> refusals;
    std::vector<std::string> others;  // the source each refusal names
  };
  const Case cases[] = {
      {{"in/a.bmp", "in/b.bmp", "in/sub/c.bmp"},
       {Refusal::None, Refusal::None, Refusal::DestinationIsSource},
       {"", "", "in/sub/c.bmp"}},
      {{"in/a.bmp", "in/b.bmp", "in/sub/a.bmp"},
       {Refusal::None, Refusal::None, Refusal::DestinationTaken},
       {"", "", "in/a.bmp"}},
      {{"in/a.bmp", "in/./a.bmp"}, {Refusal::None, Refusal::DestinationTaken}, {"", "in/a.bmp"}},
      // "hard" gives out/hard.jpg, a second name of in/b.bmp, planned before it.
      {{"in/b.bmp", "hard"}, {Refusal::None, Refusal::DestinationIsSource}, {"", "in/b.bmp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.back());
    const std::vector<Job> jobs = plan(c.names);
    ASSERT_EQ(jobs.size(), c.names.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      EXPECT_EQ(jobs[i].source, path(c.names[i]));
      EXPECT_EQ(jobs[i].refusal, c.refusals[i]) << i;
      EXPECT_EQ(jobs[i].otherSource, c.others[i].empty() ? "" : path(c.others[i])) << i;
    }
    // A whole batch, as planJobs plans it, refuses the same.
    std::vector<std::string> sources;
    std::vector<std::string> dests;
    for (const Job& job : jobs) {
      sources.push_back(job.source);
      dests.push_back(job.dest);
    }
    const std::vector<Job> whole = planJobs(sources, dests, WhenExists::Replace);
    for (std::size_t i = 0; i < jobs.size(); ++i) EXPECT_EQ(whole[i].refusal, jobs[i].refusal) << i;
  }
}

// A source named after an earlier source's JPEG (itself, or through a link)
// would be read while that JPEG replaces it: refused, naming the earlier one.
TEST_F(Planner, RefusesASourceThatAnEarlierJpegReplaces) {
  fs::create_symlink(dir_ / "out" / "a.jpg", dir_ / "in" / "link-to-a.jpg");
  const std::vector<Job> jobs = plan({"in/a.bmp", "out/a.jpg", "in/link-to-a.jpg", "in/b.bmp"});
  ASSERT_EQ(jobs.size(), 4u);
  EXPECT_TRUE(jobs[0].converts());
  for (const std::size_t i : {1u, 2u}) {
    EXPECT_EQ(jobs[i].refusal, Refusal::SourceIsDestination) << i;
    EXPECT_EQ(jobs[i].otherSource, path("in/a.bmp")) << i;
  }
  EXPECT_TRUE(jobs[3].converts());
}

// An existing JPEG is skipped as whenExists says; a folder's bitmaps come in
// its place, and a folder named again gives nothing more.
TEST_F(Planner, SkipsExistingJpegsAndExpandsFoldersOnce) {
  test::writeText(dir_ / "out" / "b.jpg", "kept");
  const std::vector<Job> jobs = plan({"in/a.bmp", "in/b.bmp", "in/sub", "in/sub"}, WhenExists::Skip);
  ASSERT_EQ(jobs.size(), 4u);
  EXPECT_TRUE(jobs[0].converts());
  EXPECT_TRUE(jobs[1].skip);
  EXPECT_EQ(jobs[2].dest, path("out/sub/a.jpg"));
  EXPECT_EQ(jobs[3].dest, path("out/sub/c.jpg"));
  EXPECT_TRUE(jobs[2].converts() && jobs[3].converts());
  EXPECT_EQ(jobs[0].sourceBytes, static_cast<std::int64_t>(fs::file_size(dir_ / "in" / "a.bmp")));
}

// ---- running as the list comes ----

class Recorder : public BatchObserver {
 public:
  explicit Recorder(const Batch& batch) : batch_(batch) {}
  void started(std::size_t index) override { EXPECT_EQ(batch_.job(index).source, std::to_string(index)); }
  void report(std::size_t index, const Outcome& outcome) override {
    EXPECT_EQ(batch_.job(index).source, std::to_string(index)) << "the job is still held when reported";
    order.push_back(index);
    statuses.push_back(outcome.status);
    reportedCount = order.size();
  }
  std::vector<std::size_t> order;
  std::vector<Status> statuses;
  std::atomic<std::size_t> reportedCount{0};

 private:
  const Batch& batch_;
};

Job numberedJob(std::size_t n) {
  Job job;
  job.source = std::to_string(n);
  job.sourceBytes = 10;
  job.skip = n % 5 == 4;
  return job;
}

// What running a numbered job gives: skipped, or failed.
Outcome outcomeOf(const Job& job) {
  Outcome outcome;
  outcome.status = job.skip ? Status::Skipped : Status::Failed;
  return outcome;
}

// Every job the feed gives runs once and is reported in order, whatever the
// number of threads and however the jobs' times differ; the jobs taken never
// run more than the window ahead of the last one reported, and no more run
// at once than the threads asked for.
TEST(FedBatch, ReportsInOrderAndHoldsNoMoreThanTheWindow) {
  constexpr std::size_t kJobs = 300;
  constexpr std::size_t kWindow = 8;
  for (const unsigned threads : {1u, 3u, 6u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    std::size_t fed = 0;
    std::size_t furthestAhead = 0;
    Recorder* recorder = nullptr;
    Batch batch(
        [&]() -> std::optional<Job> {
          if (fed == kJobs) return std::nullopt;
          furthestAhead = std::max(furthestAhead, fed - recorder->reportedCount.load());
          return numberedJob(fed++);
        },
        kWindow);
    Recorder seen(batch);
    recorder = &seen;
    std::atomic<int> running{0};
    batch.run(threads, seen, {}, [&](std::size_t index, const RowProgress&, HelperThreads&) {
      EXPECT_LE(++running, static_cast<int>(threads));
      // Job 0 is slow: the others finish long before it.
      std::this_thread::sleep_for(std::chrono::microseconds(index == 0 ? 20'000 : (index * 37) % 300));
      --running;
      return outcomeOf(batch.job(index));
    });
    ASSERT_EQ(seen.order.size(), kJobs);
    for (std::size_t i = 0; i < kJobs; ++i) {
      ASSERT_EQ(seen.order[i], i);
      ASSERT_EQ(seen.statuses[i], i % 5 == 4 ? Status::Skipped : Status::Failed) << i;
    }
    EXPECT_LT(furthestAhead, kWindow);
    const ProgressFigures f = batch.figures();
    EXPECT_TRUE(f.filesKnown);
    EXPECT_EQ(f.files, kJobs);
    EXPECT_EQ(f.filesDone, kJobs);
    EXPECT_EQ(f.skipped, kJobs / 5);
    EXPECT_EQ(f.failed, kJobs - kJobs / 5);
    EXPECT_EQ(f.bytes, static_cast<std::int64_t>(10 * (kJobs - kJobs / 5)));
    EXPECT_EQ(f.bytesDone, f.bytes);
  }
}

// While the feed waits for more (a list still being written), the jobs
// taken run and are reported, and the figures say that more may come.
TEST(FedBatch, RunsWhatCameWhileTheFeedWaits) {
  std::mutex mutex;
  std::condition_variable changed;
  bool moreCame = false;
  std::size_t fed = 0;
  Batch batch([&]() -> std::optional<Job> {
    if (fed == 2) {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return moreCame; });
    }
    if (fed == 3) return std::nullopt;
    return numberedJob(fed++);
  });
  Recorder seen(batch);
  std::optional<ProgressFigures> whileWaiting;
  std::thread list([&] {
    // Both first jobs reported before the third is given.
    while (seen.reportedCount < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    whileWaiting = batch.figures();
    const std::lock_guard lock(mutex);
    moreCame = true;
    changed.notify_all();
  });
  batch.run(2, seen, {}, [&](std::size_t index, const RowProgress&, HelperThreads&) { return outcomeOf(batch.job(index)); });
  list.join();
  EXPECT_EQ(seen.order, (std::vector<std::size_t>{0, 1, 2}));
  ASSERT_TRUE(whileWaiting);
  EXPECT_FALSE(whileWaiting->filesKnown);
  EXPECT_EQ(whileWaiting->files, 2u);
  EXPECT_FALSE(whileWaiting->secondsLeft) << "no time left is given while the list goes on";
  EXPECT_TRUE(batch.figures().filesKnown);
  EXPECT_EQ(batch.figures().files, 3u);
}

// A stop takes no more jobs from the feed: those running end, none after.
TEST(FedBatch, AStopTakesNoMoreJobs) {
  std::size_t fed = 0;
  std::stop_source stop;
  Batch batch([&]() -> std::optional<Job> { return numberedJob(fed++); });
  Recorder seen(batch);
  batch.run(1, seen, stop.get_token(), [&](std::size_t index, const RowProgress&, HelperThreads&) {
    if (index == 5) stop.request_stop();
    return outcomeOf(batch.job(index));
  });
  EXPECT_EQ(fed, 6u);
  EXPECT_EQ(seen.order.size(), 6u);
}

}  // namespace
}  // namespace kastelmo::batch
