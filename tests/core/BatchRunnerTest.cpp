#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <optional>
#include <stdexcept>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "BatchTestHelpers.h"
#include "base/HelperThreads.h"
#include "core/BatchJobs.h"
#include "core/BatchRunner.h"
#include "core/Conversion.h"
#include "support/ThreadCount.h"

namespace kastelmo::batch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Bytes;
using Status = Outcome::Status;

// Everything an observer is told, in the order told.
class Recorder : public BatchObserver {
 public:
  struct Event {
    char what;  // 's'tarted, 'f'inished, 'r'eported
    std::size_t index;
  };

  void started(std::size_t index) override { add({'s', index}); }
  void finished(std::size_t index, const Outcome&) override { add({'f', index}); }
  void report(std::size_t index, const Outcome& outcome) override {
    // One call at a time: a second one overlapping would find the flag set.
    EXPECT_FALSE(inReport_.exchange(true)) << "report() called while another runs";
    add({'r', index});
    outcomes.push_back(outcome);
    if (onReport) onReport(index);
    inReport_ = false;
  }

  std::vector<Event> events() const {
    const std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::size_t> reported() const {
    std::vector<std::size_t> order;
    for (const Event& e : events())
      if (e.what == 'r') order.push_back(e.index);
    return order;
  }
  // Every job started and finished once, and reported only after it and
  // every job before it had finished. The jobs from |firstUnstarted| on may
  // have been cancelled by a stop before they began, and then are told
  // finished without having been told started; with |exactly| none of them
  // began.
  void expectWellOrdered(std::size_t count, std::size_t firstUnstarted = SIZE_MAX, bool exactly = false) const {
    const auto startsOk = [&](std::size_t index, int started) {
      if (index < firstUnstarted) return started == 1;
      return exactly ? started == 0 : started <= 1;
    };
    std::vector<int> startedCount(count), finishedCount(count);
    std::size_t finishedPrefix = 0;
    for (const Event& e : events()) {
      ASSERT_LT(e.index, count);
      if (e.what == 's') {
        ++startedCount[e.index];
      } else if (e.what == 'f') {
        EXPECT_TRUE(startsOk(e.index, startedCount[e.index])) << "finished before started: " << e.index;
        ++finishedCount[e.index];
        while (finishedPrefix < count && finishedCount[finishedPrefix] > 0) ++finishedPrefix;
      } else {
        EXPECT_LT(e.index, finishedPrefix) << "reported before it or an earlier job finished: " << e.index;
      }
    }
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_TRUE(startsOk(i, startedCount[i])) << i;
      EXPECT_EQ(finishedCount[i], 1) << i;
    }
    std::vector<std::size_t> expected(count);
    for (std::size_t i = 0; i < count; ++i) expected[i] = i;
    EXPECT_EQ(reported(), expected);
  }

  std::vector<Outcome> outcomes;  // as reported
  std::function<void(std::size_t)> onReport;

 private:
  void add(Event e) {
    const std::lock_guard lock(mutex_);
    events_.push_back(e);
  }

  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::atomic<bool> inReport_{false};
};

Outcome withStatus(Status status) {
  Outcome o;
  o.status = status;
  return o;
}

// Runs |count| jobs, each done by |work|, as a planned batch on |threads|
// threads.
void runNumbered(std::size_t count, unsigned threads, const std::function<Outcome(std::size_t, HelperThreads&)>& work,
                 BatchObserver& observer) {
  Batch batch{std::vector<Job>(count)};
  batch.run(threads, observer, {},
            [&](std::size_t index, const RowProgress&, HelperThreads& pool) { return work(index, pool); });
}
void runNumbered(std::size_t count, unsigned threads, const std::function<Outcome(std::size_t)>& work,
                 BatchObserver& observer) {
  runNumbered(
      count, threads, [&](std::size_t index, HelperThreads&) { return work(index); }, observer);
}

// ---- numbered work on threads ----

TEST(BatchRun, EveryIndexRunsOnceAndIsReportedInOrder) {
  for (const unsigned threads : {0u, 1u, 2u, 4u, 16u}) {
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{25}}) {
      Recorder recorder;
      runNumbered(
          count, threads, [](std::size_t index) { return withStatus(index % 2 ? Status::Skipped : Status::Converted); },
          recorder);
      SCOPED_TRACE(testing::Message() << threads << " threads, " << count << " jobs");
      recorder.expectWellOrdered(count);
      ASSERT_EQ(recorder.outcomes.size(), count);
      for (std::size_t i = 0; i < count; ++i)
        EXPECT_EQ(recorder.outcomes[i].status, i % 2 ? Status::Skipped : Status::Converted) << i;
    }
  }
}

// A first job that ends last is still reported first, and the later ones
// right after it.
TEST(BatchRun, JobsEndingOutOfOrderAreReportedInOrder) {
  for (const unsigned threads : {2u, 4u}) {
    Recorder recorder;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t othersDone = 0;
    const std::size_t count = 6;
    runNumbered(
        count, threads,
        [&](std::size_t index) {
          std::unique_lock lock(mutex);
          if (index == 0) {
            // Waits for the others (a minute at most, so a fault fails instead of hanging).
            EXPECT_TRUE(changed.wait_for(lock, std::chrono::minutes(1), [&] { return othersDone == count - 1; }));
          } else {
            ++othersDone;
            changed.notify_all();
          }
          Outcome o = withStatus(Status::Converted);
          o.bytes = static_cast<std::int64_t>(index);
          return o;
        },
        recorder);
    recorder.expectWellOrdered(count);
    // Nothing was reported before job 0 finished: its finish comes before every report.
    const auto events = recorder.events();
    std::size_t firstReport = events.size(), zeroFinished = events.size();
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (events[i].what == 'r' && firstReport == events.size()) firstReport = i;
      if (events[i].what == 'f' && events[i].index == 0) zeroFinished = i;
    }
    EXPECT_LT(zeroFinished, firstReport);
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(recorder.outcomes[i].bytes, static_cast<std::int64_t>(i));
  }
}

// Threads with no job left take part in the jobs still running: one job on
// four threads has three helpers, three jobs on eight threads keep all eight
// busy. Each job's work waits, a minute at most, for every thread to be in.
TEST(BatchRun, ThreadsWithNoJobLeftHelpTheRunningJobs) {
  struct Case {
    std::size_t jobs;
    unsigned threads;
  };
  for (const Case c : {Case{1, 4}, Case{3, 8}}) {
    SCOPED_TRACE(testing::Message() << c.jobs << " jobs, " << c.threads << " threads");
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::thread::id> inside;
    bool timedOut = false;
    struct Parts : SplitWork {
      std::function<void()> take;
      void takeParts() noexcept override { take(); }
    };
    const auto gather = [&] {
      std::unique_lock lock(mutex);
      inside.insert(std::this_thread::get_id());
      changed.notify_all();
      if (!changed.wait_for(lock, std::chrono::minutes(1), [&] { return inside.size() >= c.threads; })) timedOut = true;
    };
    Recorder recorder;
    runNumbered(
        c.jobs, c.threads,
        [&](std::size_t, HelperThreads& helpers) {
          Parts parts;
          parts.take = gather;
          {
            const PostedWork posted(&helpers, parts);
            parts.takeParts();
          }
          return withStatus(Status::Converted);
        },
        recorder);
    recorder.expectWellOrdered(c.jobs);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(inside.size(), c.threads);
  }
}

// A report that blocks (standard output that no one reads) holds up only
// the thread making it: the others go on with the jobs after it, up to the
// window of jobs finished but not reported, and no further. Once it returns,
// every job is reported in order.
TEST(BatchRun, AReportThatBlocksHoldsUpTheOthersOnlyAWindowLater) {
  constexpr std::size_t kJobs = 40;
  constexpr std::size_t kWindow = 5;
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::atomic<std::size_t> started{0};
  Recorder recorder;
  recorder.onReport = [&](std::size_t index) {
    if (index == 0) released.wait();
  };
  Batch batch(std::vector<Job>(kJobs), kWindow);
  std::jthread running([&] {
    batch.run(3, recorder, {}, [&](std::size_t, const RowProgress&, HelperThreads&) {
      ++started;
      return withStatus(Status::Converted);
    });
  });
  // Jobs 0 .. kWindow - 1 are taken and end; job kWindow waits for job 0's
  // report to return.
  for (int i = 0; i < 6000 && batch.figures().filesDone < kWindow; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(batch.figures().filesDone, kWindow) << "the other threads went on while job 0 was being reported";
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(started.load(), kWindow) << "no job is taken more than the window ahead";
  release.set_value();
  running.join();
  recorder.expectWellOrdered(kJobs);
}

// A job that throws something other than one of the program's errors fails
// that file alone, with the exception's text; the batch goes on.
TEST(BatchRun, AJobThatThrowsAnythingFailsAlone) {
  Recorder recorder;
  runNumbered(
      5, 2,
      [](std::size_t index) -> Outcome {
        if (index == 1) throw std::logic_error("a check the program did not foresee");
        if (index == 3) throw 42;
        return withStatus(Status::Converted);
      },
      recorder);
  recorder.expectWellOrdered(5);
  for (const std::size_t i : {0u, 2u, 4u}) EXPECT_EQ(recorder.outcomes[i].status, Status::Converted) << i;
  for (const std::size_t i : {1u, 3u}) {
    EXPECT_EQ(recorder.outcomes[i].status, Status::Failed) << i;
    ASSERT_TRUE(recorder.outcomes[i].error) << i;
    EXPECT_EQ(recorder.outcomes[i].error->errorKind(), ErrorKind::Unexpected) << i;
  }
  EXPECT_EQ(recorder.outcomes[1].error->detail(), "a check the program did not foresee");
}

// At most |threads| threads convert, however the batch comes (planned whole
// or fed as a list is read) and however large its pictures: a large
// picture's strips go to the batch's own threads, never to threads of their
// own. Counted as each strip's rows are done, while the strips' threads run.
TEST(BatchRun, NoMoreThreadsThanAskedForPlannedOrFed) {
  const fs::path dir = test::batchFolder();
  std::vector<std::string> sources;
  for (int i = 0; i < 2; ++i) {
    sources.push_back((dir / ("large" + std::to_string(i) + ".bmp")).string());
    test::writeBitmap(sources.back(), 2048, 1536, i);  // 3 megapixels: split when a thread would help
  }
  const std::size_t before = test::threadsOfThisProcess();
  for (const unsigned threads : {1u, 2u, 3u}) {
    for (const bool fed : {false, true}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << (fed ? "fed" : "planned"));
      std::vector<std::string> dests;
      for (std::size_t i = 0; i < sources.size(); ++i)
        dests.push_back((dir / ("out" + std::to_string(i) + ".jpg")).string());
      std::vector<Job> jobs = planJobs(sources, dests, WhenExists::Replace);
      std::size_t given = 0;
      std::optional<Batch> batch;
      if (fed) {
        batch.emplace([&]() -> std::optional<Job> {
          if (given == jobs.size()) return std::nullopt;
          return jobs[given++];
        });
      } else {
        batch.emplace(jobs);
      }
      std::atomic<std::size_t> most{0};
      std::vector<std::atomic<int>> reports(jobs.size());
      Recorder recorder;
      batch->run(threads, recorder, {}, [&](std::size_t index, const RowProgress& rows, HelperThreads& pool) {
        RowProgress counted = rows;
        counted.rowsDone = [&, index](std::int64_t done, std::int64_t total) {
          std::size_t now = test::threadsOfThisProcess();
          for (std::size_t seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
          }
          ++reports[index];
          rows.rowsDone(done, total);
        };
        return runJob(batch->job(index), JobSettings{}, &counted, &pool);
      });
      recorder.expectWellOrdered(jobs.size());
      for (const Outcome& outcome : recorder.outcomes) EXPECT_EQ(outcome.status, Status::Converted);
      EXPECT_LE(most.load() - before, threads - 1) << "threads started beside the caller's";
      // Planned, the last picture is split (its rows reported a strip at a
      // time, not 1536 times), so the count saw the strips' threads.
      if (threads > 1 && !fed) EXPECT_LT(reports.back().load(), 20);
    }
  }
}

// ---- progress figures ----

Job jobOf(std::int64_t bytes, bool skip = false, Refusal refusal = Refusal::None) {
  Job job;
  job.sourceBytes = bytes;
  job.skip = skip;
  job.refusal = refusal;
  return job;
}

// Jobs that do what the test says, one order at a time: each job, on a
// thread of its own, reports rows done or ends with a status when told, and
// the test reads the figures in between.
class ScriptedBatch {
 public:
  explicit ScriptedBatch(std::vector<Job> jobs) : batch(std::move(jobs)), count_(batch.figures().files) {
    thread_ = std::jthread([this] {
      batch.run(static_cast<unsigned>(count_), observer_, {},
                [this](std::size_t index, const RowProgress& rows, HelperThreads&) { return serve(index, rows); });
    });
  }
  ~ScriptedBatch() {
    for (std::size_t i = 0; i < count_; ++i) give(i, Order{Order::End, 0, 0, Status::Cancelled}, false);
  }

  // Job |index| reports |done| rows of |total|; returns once it has.
  void rows(std::size_t index, std::int64_t done, std::int64_t total) {
    give(index, Order{Order::Rows, done, total, {}}, true);
  }
  // Job |index| ends with |status|; returns once the batch has counted it.
  void end(std::size_t index, Status status) { give(index, Order{Order::End, 0, 0, status}, true); }

  Batch batch;

 private:
  struct Order {
    enum { Rows, End } kind;
    std::int64_t done, total;
    Status status;
  };
  struct Counted : BatchObserver {
    explicit Counted(ScriptedBatch* owner) : owner(owner) {}
    ScriptedBatch* owner;
    void finished(std::size_t, const Outcome&) override {
      const std::lock_guard lock(owner->mutex_);
      ++owner->served_;
      owner->changed_.notify_all();
    }
    void report(std::size_t, const Outcome&) override {}
  };

  void give(std::size_t index, Order order, bool wait) {
    std::unique_lock lock(mutex_);
    if (ended_.count(index)) return;
    if (order.kind == Order::End) ended_.insert(index);
    orders_[index] = order;
    const std::size_t served = served_;
    changed_.notify_all();
    if (wait) EXPECT_TRUE(changed_.wait_for(lock, std::chrono::minutes(1), [&] { return served_ > served; }));
  }

  Outcome serve(std::size_t index, const RowProgress& rows) {
    for (;;) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return orders_.count(index) != 0; });
      const Order order = orders_[index];
      orders_.erase(index);
      if (order.kind == Order::End) return withStatus(order.status);  // counted by Counted::finished
      lock.unlock();
      rows.rowsDone(order.done, order.total);
      lock.lock();
      ++served_;
      changed_.notify_all();
    }
  }

  const std::size_t count_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::size_t, Order> orders_;
  std::set<std::size_t> ended_;
  std::size_t served_ = 0;
  Counted observer_{this};
  std::jthread thread_;  // last: joined before the rest goes
};

TEST(BatchProgressFigures, CountRowsInProportionAndEndedJobsWhole) {
  const std::int64_t huge = std::int64_t{1} << 42;
  ScriptedBatch run({jobOf(100), jobOf(300), jobOf(999, true), jobOf(777, false, Refusal::DestinationTaken),
                     jobOf(huge), jobOf(50)});
  ProgressFigures f = run.batch.figures();
  EXPECT_EQ(f.files, 6u);
  EXPECT_TRUE(f.filesKnown) << "a planned batch knows its files from the start";
  EXPECT_EQ(f.filesDone, 0u);
  EXPECT_EQ(f.bytes, 100 + 300 + huge + 50) << "skipped and refused sources are not converted";
  EXPECT_EQ(f.bytesDone, 0);
  EXPECT_FALSE(f.secondsLeft) << "nothing done yet";

  struct Step {
    enum { Rows, Finished } kind;
    std::size_t index;
    std::int64_t done = 0, total = 0;
    Status status = Status::Converted;
    std::int64_t bytesDone;
    std::size_t filesDone, converted, skipped, failed;
  };
  const Step steps[] = {
      {Step::Rows, 0, 1, 4, {}, 25, 0, 0, 0, 0},
      {Step::Rows, 1, 2, 3, {}, 225, 0, 0, 0, 0},
      {Step::Rows, 0, 4, 4, {}, 300, 0, 0, 0, 0},
      {Step::Finished, 0, 0, 0, Status::Converted, 300, 1, 1, 0, 0},
      {Step::Rows, 4, 3 * 65500 / 4, 65500, {}, 300 + 3 * (huge / 4), 1, 1, 0, 0},
      {Step::Finished, 2, 0, 0, Status::Skipped, 300 + 3 * (huge / 4), 2, 1, 1, 0},
      // A refusal counts as a failure: the user must act on it.
      {Step::Finished, 3, 0, 0, Status::Refused, 300 + 3 * (huge / 4), 3, 1, 1, 1},
      {Step::Finished, 1, 0, 0, Status::Failed, 400 + 3 * (huge / 4), 4, 1, 1, 2},
      {Step::Finished, 4, 0, 0, Status::Converted, 400 + huge, 5, 2, 1, 2},
      {Step::Rows, 5, 1, 0, {}, 400 + huge, 5, 2, 1, 2},  // no rows in all: nothing to count
      {Step::Finished, 5, 0, 0, Status::Cancelled, 450 + huge, 6, 2, 1, 2},
  };
  int n = 0;
  for (const Step& s : steps) {
    if (s.kind == Step::Rows) {
      run.rows(s.index, s.done, s.total);
    } else {
      run.end(s.index, s.status);
    }
    f = run.batch.figures();
    SCOPED_TRACE(testing::Message() << "step " << n++);
    EXPECT_EQ(f.bytesDone, s.bytesDone);
    EXPECT_EQ(f.filesDone, s.filesDone);
    EXPECT_EQ(f.converted, s.converted);
    EXPECT_EQ(f.skipped, s.skipped);
    EXPECT_EQ(f.failed, s.failed);
    EXPECT_EQ(f.files, 6u);
    EXPECT_EQ(f.bytes, 100 + 300 + huge + 50);
    EXPECT_TRUE(f.secondsLeft);
    if (f.secondsLeft) EXPECT_GE(*f.secondsLeft, 0.0);
  }
  ASSERT_TRUE(f.secondsLeft);
  EXPECT_EQ(*f.secondsLeft, 0.0) << "nothing left";
}

// ---- a batch of real conversions ----

class BatchOfFiles : public ::testing::Test {
 protected:
  static constexpr std::size_t kBitmaps = 7;

  void SetUp() override {
    dir_ = test::batchFolder();
    fs::create_directories(dir_ / "in");
    fs::create_directories(dir_ / "out");
    fs::create_directories(dir_ / "reference");
    settings_.conversion.quality = 80;
    for (std::size_t i = 0; i < kBitmaps; ++i) {
      const std::string name = "p" + std::to_string(i);
      // Pictures of different sizes and contents; some tall ones, so that a
      // stop can come between rows.
      test::writeBitmap(dir_ / "in" / (name + ".bmp"), 20 + static_cast<int>(i) * 3, 40 + static_cast<int>(i % 3) * 60,
                        static_cast<int>(i));
      convertBitmapToJpeg((dir_ / "in" / (name + ".bmp")).string(), (dir_ / "reference" / (name + ".jpg")).string(),
                          settings_.conversion);
      sources_.push_back((dir_ / "in" / (name + ".bmp")).string());
      dests_.push_back((dir_ / "out" / (name + ".jpg")).string());
    }
  }

  // The sizes of the sources that convert.
  std::int64_t bytesToConvert(const std::vector<Job>& jobs) const {
    std::int64_t bytes = 0;
    for (const Job& job : jobs)
      if (job.converts()) bytes += job.sourceBytes;
    return bytes;
  }

  Bytes reference(std::size_t i) const {
    return test::readAll(dir_ / "reference" / ("p" + std::to_string(i) + ".jpg"));
  }

  fs::path dir_;
  JobSettings settings_;
  std::vector<std::string> sources_;
  std::vector<std::string> dests_;
};

// Converted, skipped, refused and failing jobs together, on 1, 2 and 4
// threads: each outcome in index order, the figures adding up at the end.
TEST_F(BatchOfFiles, ReportsEachOutcomeInOrderAndTheFiguresAddUp) {
  test::writeText(dir_ / "in" / "broken.bmp", "BM but nothing after it");
  std::vector<std::string> sources = sources_;
  std::vector<std::string> dests = dests_;
  sources.push_back((dir_ / "in" / "broken.bmp").string());  // fails
  dests.push_back((dir_ / "out" / "broken.jpg").string());
  sources.push_back(sources_[0]);  // the same JPEG as job 0: refused
  dests.push_back(dests_[0]);
  sources.push_back(sources_[1]);  // its JPEG exists: skipped
  dests.push_back((dir_ / "out" / "existing.jpg").string());
  const std::vector<Status> expected = {Status::Converted, Status::Converted, Status::Converted, Status::Converted,
                                        Status::Converted, Status::Converted, Status::Converted, Status::Failed,
                                        Status::Refused,   Status::Skipped};

  for (const unsigned threads : {1u, 2u, 4u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    fs::remove_all(dir_ / "out");
    fs::create_directories(dir_ / "out");
    test::writeText(dir_ / "out" / "existing.jpg", "kept");
    const std::vector<Job> jobs = planJobs(sources, dests, WhenExists::Skip);
    Batch batch(jobs);
    Recorder recorder;
    batch.run(threads, settings_, recorder);

    recorder.expectWellOrdered(jobs.size());
    ASSERT_EQ(recorder.outcomes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(recorder.outcomes[i].status, expected[i]) << i;
    for (std::size_t i = 0; i < kBitmaps; ++i) {
      EXPECT_EQ(test::readAll(dests_[i]), reference(i)) << i;
      EXPECT_EQ(recorder.outcomes[i].bytes, static_cast<std::int64_t>(reference(i).size())) << i;
    }
    ASSERT_TRUE(recorder.outcomes[7].error);
    EXPECT_STREQ(recorder.outcomes[7].error->kind(), "EReadError") << "the headers are cut off";
    EXPECT_EQ(test::readAll(dir_ / "out" / "existing.jpg"), test::bytesOf("kept"));
    EXPECT_FALSE(fs::exists(dir_ / "out" / "broken.jpg"));
    EXPECT_EQ(test::namesIn(dir_ / "out").size(), kBitmaps + 1) << "no temporary file left";

    const ProgressFigures f = batch.figures();
    EXPECT_EQ(f.files, expected.size());
    EXPECT_EQ(f.filesDone, expected.size());
    EXPECT_EQ(f.converted, kBitmaps);
    EXPECT_EQ(f.skipped, 1u);
    EXPECT_EQ(f.failed, 2u) << "the failed job and the refused one";
    EXPECT_EQ(f.bytes, bytesToConvert(jobs));
    EXPECT_EQ(f.bytesDone, f.bytes);
    EXPECT_GT(f.bytes, 0);
  }
}

// A stop part way: the JPEGs finished by then are complete, the jobs after
// it end Cancelled with no file, nothing temporary is left.
TEST_F(BatchOfFiles, StopPartWayKeepsTheFinishedJpegsAndCancelsTheRest) {
  for (const unsigned threads : {1u, 2u, 4u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    fs::remove_all(dir_ / "out");
    fs::create_directories(dir_ / "out");
    Batch batch(planJobs(sources_, dests_, WhenExists::Replace));
    std::stop_source stop;
    Recorder recorder;
    // Once jobs 0 and 1 have both ended.
    recorder.onReport = [&stop](std::size_t index) {
      if (index == 1) stop.request_stop();
    };
    batch.run(threads, settings_, recorder, stop.get_token());

    // With one thread, no job after the stop is told started.
    recorder.expectWellOrdered(kBitmaps, 2, threads == 1);
    ASSERT_EQ(recorder.outcomes.size(), kBitmaps);
    std::size_t converted = 0;
    for (std::size_t i = 0; i < kBitmaps; ++i) {
      const Status status = recorder.outcomes[i].status;
      if (i < 2) {
        EXPECT_EQ(status, Status::Converted) << i;
      } else if (threads == 1) {
        EXPECT_EQ(status, Status::Cancelled) << i;
      }
      if (status == Status::Converted) {
        ++converted;
        EXPECT_EQ(test::readAll(dests_[i]), reference(i)) << i;
        EXPECT_TRUE(test::decodedSize(dests_[i])) << i;
      } else {
        EXPECT_EQ(status, Status::Cancelled) << i;
        EXPECT_FALSE(recorder.outcomes[i].error) << i;
        EXPECT_FALSE(fs::exists(dests_[i])) << i;
      }
    }
    EXPECT_EQ(test::namesIn(dir_ / "out").size(), converted) << "no temporary file left";
    const ProgressFigures f = batch.figures();
    EXPECT_EQ(f.filesDone, kBitmaps);
    EXPECT_EQ(f.converted, converted);
    EXPECT_EQ(f.failed, 0u);
    EXPECT_EQ(f.skipped, 0u);
    EXPECT_EQ(f.bytesDone, f.bytes);
  }
}

// A stop from within a conversion, between its rows, through the runner
// that is given the rows: that job ends Cancelled with no file, the rows it
// did were counted until it ended, and no later job starts.
TEST_F(BatchOfFiles, StopBetweenRowsEndsThatJobAndTheRest) {
  const std::vector<Job> jobs = planJobs(sources_, dests_, WhenExists::Replace);
  ASSERT_GT(jobs.size(), 4u);
  Batch batch(jobs);
  std::stop_source stop;
  Recorder recorder;
  std::int64_t bytesWhenStopped = -1;
  batch.run(1, recorder, stop.get_token(), [&](std::size_t index, const RowProgress& rows, HelperThreads& pool) {
    RowProgress mine = rows;
    if (index == 2) {
      mine.rowsDone = [&](std::int64_t done, std::int64_t total) {
        rows.rowsDone(done, total);
        if (done == total / 2) {
          bytesWhenStopped = batch.figures().bytesDone;
          stop.request_stop();
        }
      };
    }
    return runJob(jobs[index], settings_, &mine, &pool);
  });

  // Job 2 was running when the stop came; the later ones never start.
  recorder.expectWellOrdered(jobs.size(), 3, true);
  const std::int64_t before = jobs[0].sourceBytes + jobs[1].sourceBytes;
  EXPECT_GT(bytesWhenStopped, before) << "the rows of the running job count";
  EXPECT_LT(bytesWhenStopped, before + jobs[2].sourceBytes);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_EQ(recorder.outcomes[i].status, i < 2 ? Status::Converted : Status::Cancelled) << i;
    EXPECT_EQ(fs::exists(dests_[i]), i < 2) << i;
  }
  EXPECT_EQ(test::namesIn(dir_ / "out"), (std::vector<std::string>{"p0.jpg", "p1.jpg"}));
  EXPECT_EQ(batch.figures().bytesDone, batch.figures().bytes);
}

// Large pictures (three megapixels or more) on two threads: the last file to
// start is split into strips, which the other thread joins once its own file
// is done (the first ones are compressed whole, each on its thread, while
// files are left to start). The bytes are those of each file converted
// alone on one thread.
TEST(RunJobsLarge, TheLastLargeFileIsSplitAndEveryJpegHasTheBytesOfOneThread) {
  const fs::path dir = test::batchFolder();
  fs::create_directories(dir / "out");
  std::vector<std::string> sources, dests;
  for (int i = 0; i < 3; ++i) {
    sources.push_back((dir / ("large" + std::to_string(i) + ".bmp")).string());
    dests.push_back((dir / "out" / ("large" + std::to_string(i) + ".jpg")).string());
    test::writeBitmap(sources.back(), 2048, 1536, i);
  }
  const std::vector<Job> jobs = planJobs(sources, dests, WhenExists::Replace);
  Batch batch(jobs);
  Recorder recorder;
  std::vector<std::atomic<int>> reports(jobs.size());
  const JobSettings settings;
  batch.run(2, recorder, {}, [&](std::size_t index, const RowProgress& rows, HelperThreads& pool) {
    RowProgress counted = rows;
    counted.rowsDone = [&, index](std::int64_t done, std::int64_t total) {
      ++reports[index];
      rows.rowsDone(done, total);
    };
    return runJob(jobs[index], settings, &counted, &pool);
  });
  recorder.expectWellOrdered(jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(recorder.outcomes[i].status, Status::Converted);
    const fs::path alone = dir / ("alone" + std::to_string(i) + ".jpg");
    convertBitmapToJpeg(sources[i], alone.string(), settings.conversion);
    EXPECT_EQ(test::readAll(dests[i]), test::readAll(alone));
  }
  // Whole, the rows are reported a row at a time (1536 times); split, a
  // strip at a time (12 strips of 128 rows).
  EXPECT_LT(reports[2], 20);
}

}  // namespace
}  // namespace kastelmo::batch
