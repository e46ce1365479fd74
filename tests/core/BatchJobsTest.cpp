/*
 * Checks the two steps of a batch conversion: planJobs turns lists of sources and destinations
 * into Job values, and runJob carries one of them out and returns an Outcome. The planning tests
 * lay out files, links and modification times, then look at each job's skip, refusal and
 * otherSource without converting anything. The running tests share a fixture with one small bitmap
 * and judge a JPEG by comparing its bytes with those of a direct convertBitmapToJpeg call. Row
 * reports and stop requests travel through a RowProgress, whose callback some tests use to look at
 * the folder, or ask for the stop, in the middle of a conversion. Folder listings at the end show
 * that no stray file stays behind.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BatchTestHelpers.h"
#include "base/Errors.h"
#include "base/Progress.h"
#include "core/BatchJobs.h"
#include "core/Conversion.h"
#include "support/NoUnnamedFiles.h"

namespace kastelmo::batch {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using Status = Outcome::Status;

// ---- planning ----

TEST(PlanJobs, TakesEachSourcesSizeAndItsDestination) {
  const fs::path dir = test::batchFolder();
  test::writeBitmap(dir / "a.bmp", 16, 12);
  test::writeBitmap(dir / "b.bmp", 40, 3);
  const std::vector<std::string> sources = {(dir / "a.bmp").string(), (dir / "b.bmp").string(),
                                            (dir / "missing.bmp").string()};
  const std::vector<std::string> dests = {(dir / "a.jpg").string(), (dir / "b.jpg").string(),
                                          (dir / "missing.jpg").string()};
  const std::vector<Job> jobs = planJobs(sources, dests, WhenExists::Replace);
  ASSERT_EQ(jobs.size(), 3u);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_EQ(jobs[i].source, sources[i]);
    EXPECT_EQ(jobs[i].dest, dests[i]);
    EXPECT_TRUE(jobs[i].converts()) << i;
  }
  EXPECT_EQ(jobs[0].sourceBytes, static_cast<std::int64_t>(fs::file_size(dir / "a.bmp")));
  EXPECT_EQ(jobs[1].sourceBytes, static_cast<std::int64_t>(fs::file_size(dir / "b.bmp")));
  // Guards the two checks above: with bitmaps of equal size, a plan that mixed up the sources'
  // sizes would still pass them.
  EXPECT_NE(jobs[0].sourceBytes, jobs[1].sourceBytes);
  EXPECT_EQ(jobs[2].sourceBytes, 0) << "a missing source converts, and fails when it runs";
}

// A destination that is one of the sources, however it is named, would
// replace that source: refused, naming it.
TEST(PlanJobs, DestinationThatIsASourceIsRefused) {
  const fs::path dir = test::batchFolder();
  test::writeBitmap(dir / "a.bmp");
  test::writeBitmap(dir / "pic.jpg");  // a bitmap with another suffix, named itself
  fs::create_hard_link(dir / "pic.jpg", dir / "hard.jpg");
  const std::string a = (dir / "a.bmp").string();
  const std::string pic = (dir / "pic.jpg").string();
  struct Case {
    std::string dest;  // of a.bmp, converted before pic.jpg
  };
  // Three ways to reach the same file: the very path, a path with a redundant "./", and a hard
  // link. The hard link's name has nothing in common with pic.jpg, so comparing paths, even tidied
  // ones, cannot find it; only the identity of the file can.
  const Case cases[] = {{pic}, {(dir / "./pic.jpg").string()}, {(dir / "hard.jpg").string()}};
  for (const Case& c : cases) {
    for (const WhenExists whenExists : {WhenExists::Replace, WhenExists::Skip, WhenExists::Update}) {
      // The second job writes to pic.jpg.jpg, a name nobody else uses, so it must stay convertible
      // while the first is refused. The refusal has to come out under Skip and Update too,
      // although the destination exists and those policies have their own answer for that.
      const std::vector<Job> jobs = planJobs({a, pic}, {c.dest, pic + ".jpg"}, whenExists);
      EXPECT_EQ(jobs[0].refusal, Refusal::DestinationIsSource) << c.dest;
      EXPECT_EQ(jobs[0].otherSource, pic) << c.dest;
      EXPECT_FALSE(jobs[0].converts());
      EXPECT_TRUE(jobs[1].converts()) << c.dest;
    }
  }
  // The later source's destination is the earlier source.
  const std::vector<Job> later = planJobs({a, pic}, {(dir / "a.jpg").string(), a}, WhenExists::Replace);
  // Order gives no exemption: a.bmp would already have been converted when the second job replaced
  // it, and the plan still refuses to overwrite it.
  EXPECT_TRUE(later[0].converts());
  EXPECT_EQ(later[1].refusal, Refusal::DestinationIsSource);
  EXPECT_EQ(later[1].otherSource, a);
  // Its own source.
  const std::vector<Job> own = planJobs({pic}, {(dir / "hard.jpg").string()}, WhenExists::Replace);
  EXPECT_EQ(own[0].refusal, Refusal::DestinationIsSource);
  EXPECT_EQ(own[0].otherSource, pic);
}

// Two jobs writing one destination would leave only the later result, so the first to claim a name
// keeps it and the later one is refused, with the earlier job's source in otherSource.
TEST(PlanJobs, LaterJobTakingAnEarlierJobsDestinationIsRefused) {
  const fs::path dir = test::batchFolder();
  fs::create_directories(dir / "out");
  for (const char* name : {"a.bmp", "b.bmp", "c.bmp", "d.bmp"}) test::writeBitmap(dir / name);
  const std::string d = dir.string();
  const std::vector<std::string> sources = {d + "/a.bmp", d + "/b.bmp", d + "/c.bmp", d + "/d.bmp"};
  // The third and fourth destinations are the first two spelled differently. None of the files
  // exists yet, so there is no file identity to compare, and the folder "new" does not exist
  // either, so the system could not resolve the last path. The match has to come from working out
  // the path itself: new/../out/y.jpg becomes out/y.jpg.
  const std::vector<std::string> dests = {d + "/out/x.jpg", d + "/out/y.jpg", d + "/out/./x.jpg",
                                          d + "/new/../out/y.jpg"};
  const std::vector<Job> jobs = planJobs(sources, dests, WhenExists::Replace);
  EXPECT_TRUE(jobs[0].converts());
  EXPECT_TRUE(jobs[1].converts());
  EXPECT_EQ(jobs[2].refusal, Refusal::DestinationTaken);
  EXPECT_EQ(jobs[2].otherSource, sources[0]);
  EXPECT_EQ(jobs[3].refusal, Refusal::DestinationTaken);
  EXPECT_EQ(jobs[3].otherSource, sources[1]);
}

// An existing destination under each policy, its modification time against
// the source's (set to the nanosecond).
TEST(PlanJobs, ExistingDestinationFollowsThePolicy) {
  enum class Dest { Missing, Older, Equal, Newer, OlderByANanosecond, NewerByANanosecond };
  struct Case {
    WhenExists whenExists;
    Dest dest;
    bool skip;
  };
  // Update skips unless the destination is strictly older than the source, so equal times count as
  // up to date. Skip looks only at existence and Replace at nothing. The last two rows differ from
  // the source by one nanosecond, which a comparison in whole seconds would take for equal: the
  // older one would then be skipped wrongly.
  const Case cases[] = {
      {WhenExists::Replace, Dest::Missing, false},
      {WhenExists::Replace, Dest::Older, false},
      {WhenExists::Replace, Dest::Equal, false},
      {WhenExists::Replace, Dest::Newer, false},
      {WhenExists::Skip, Dest::Missing, false},
      {WhenExists::Skip, Dest::Older, true},
      {WhenExists::Skip, Dest::Equal, true},
      {WhenExists::Skip, Dest::Newer, true},
      {WhenExists::Update, Dest::Missing, false},
      {WhenExists::Update, Dest::Older, false},
      {WhenExists::Update, Dest::Equal, true},
      {WhenExists::Update, Dest::Newer, true},
      {WhenExists::Update, Dest::OlderByANanosecond, false},
      {WhenExists::Update, Dest::NewerByANanosecond, true},
  };
  const fs::path dir = test::batchFolder();
  const fs::path source = dir / "a.bmp";
  const fs::path dest = dir / "a.jpg";
  test::writeBitmap(source);
  // Half a second in the nanosecond field leaves room both ways: one less gives 499,999,999 and
  // one more 500,000,001, so neither case has to borrow from the seconds or carry into them.
  const timespec sourceTime{1'600'000'000, 500'000'000};
  test::setTimes(source, sourceTime, sourceTime);
  ASSERT_TRUE(test::sameTime(test::mtimeOf(source), sourceTime)) << "the file system keeps no nanoseconds";
  for (const Case& c : cases) {
    // Each case starts without a destination; otherwise a file from the case before would still be
    // there for Missing.
    fs::remove(dest);
    if (c.dest != Dest::Missing) {
      test::writeText(dest, "an older conversion");
      timespec t = sourceTime;
      switch (c.dest) {
        case Dest::Older:
          t.tv_sec -= 3600;
          break;
        case Dest::Newer:
          t.tv_sec += 3600;
          break;
        case Dest::OlderByANanosecond:
          t.tv_nsec -= 1;
          break;
        case Dest::NewerByANanosecond:
          t.tv_nsec += 1;
          break;
        // Equal comes here and keeps the source's time unchanged; Missing never enters this
        // branch.
        default:
          break;
      }
      // The times are set after the text is written, since writing moves the modification time to
      // the present.
      test::setTimes(dest, t, t);
    }
    const std::vector<Job> jobs = planJobs({source.string()}, {dest.string()}, c.whenExists);
    EXPECT_EQ(jobs[0].skip, c.skip) << "policy " << static_cast<int>(c.whenExists) << ", destination "
                                    << static_cast<int>(c.dest);
    EXPECT_EQ(jobs[0].refusal, Refusal::None);
  }
}

// A link as destination: Skip leaves whatever is there, Update compares what
// the link leads to (as cp -u does).
TEST(PlanJobs, LinkAsDestinationFollowsThePolicy) {
  const fs::path dir = test::batchFolder();
  const fs::path source = dir / "a.bmp";
  test::writeBitmap(source);
  const timespec sourceTime{1'600'000'000, 0};
  test::setTimes(source, sourceTime, sourceTime);
  test::writeText(dir / "newer.jpg", "x");
  test::setTimes(dir / "newer.jpg", {1'700'000'000, 0}, {1'700'000'000, 0});
  test::writeText(dir / "older.jpg", "x");
  test::setTimes(dir / "older.jpg", {1'500'000'000, 0}, {1'500'000'000, 0});
  // The links themselves are created now, so their own modification times are later than the
  // source's 2020 one. If Update looked at the link instead of its target, to-older.jpg would be
  // skipped and its case would fail.
  fs::create_symlink("newer.jpg", dir / "to-newer.jpg");
  fs::create_symlink("older.jpg", dir / "to-older.jpg");
  fs::create_symlink("nothing.jpg", dir / "dangling.jpg");
  struct Case {
    const char* dest;
    WhenExists whenExists;
    bool skip;
  };
  // The dangling link separates the policies: for Skip the name is occupied, so the job is
  // skipped, while Update finds no target whose time it could compare and converts.
  const Case cases[] = {
      {"to-newer.jpg", WhenExists::Update, true},   {"to-older.jpg", WhenExists::Update, false},
      {"dangling.jpg", WhenExists::Update, false},  {"dangling.jpg", WhenExists::Skip, true},
      {"dangling.jpg", WhenExists::Replace, false},
  };
  for (const Case& c : cases) {
    const std::vector<Job> jobs = planJobs({source.string()}, {(dir / c.dest).string()}, c.whenExists);
    EXPECT_EQ(jobs[0].skip, c.skip) << c.dest << " " << static_cast<int>(c.whenExists);
  }
}

// ---- running one job ----

class RunJob : public ::testing::Test {
 protected:
  // The size matters to later tests: 37 by 29 is what the decoded JPEG must measure, and 29 is the
  // row total that the progress callback must report. The quality is set so that the result
  // differs from one made with default options.
  void SetUp() override {
    dir_ = test::batchFolder();
    test::writeBitmap(dir_ / "a.bmp", 37, 29, 3);
    settings_.conversion.quality = 85;
  }

  // Plans with Replace, so a destination that already exists never turns the job into a skipped
  // one. A missing source still yields a job, which lets the failure tests run it.
  Job jobFor(const std::string& source, const std::string& dest) {
    return planJobs({(dir_ / source).string()}, {(dir_ / dest).string()}, WhenExists::Replace).at(0);
  }

  // What converting a.bmp directly gives, made in a folder of its own.
  Bytes direct(const ConversionOptions& options) {
    // A sibling of dir_, not a folder inside it, so that the tests which list dir_ afterwards do
    // not find it there. Removing it first clears anything an earlier call left behind.
    const fs::path other = dir_.string() + "-direct";
    fs::remove_all(other);
    fs::create_directories(other);
    convertBitmapToJpeg((dir_ / "a.bmp").string(), (other / "a.jpg").string(), options);
    Bytes bytes = test::readAll(other / "a.jpg");
    fs::remove_all(other);
    return bytes;
  }

  fs::path dir_;
  JobSettings settings_;
};

// The second round writes over the a.jpg of the first, so it also covers replacing an existing
// destination with different bytes.
TEST_F(RunJob, ConvertsAsADirectConversionDoes) {
  for (const bool grayscale : {false, true}) {
    settings_.conversion.grayscale = grayscale;
    const Outcome outcome = runJob(jobFor("a.bmp", "a.jpg"), settings_);
    EXPECT_EQ(outcome.status, Status::Converted);
    EXPECT_FALSE(outcome.error);
    const Bytes written = test::readAll(dir_ / "a.jpg");
    EXPECT_EQ(written, direct(settings_.conversion)) << "grayscale " << grayscale;
    EXPECT_EQ(outcome.bytes, static_cast<std::int64_t>(written.size()));
    EXPECT_GE(outcome.seconds, 0.0);
    EXPECT_EQ(test::decodedSize(dir_ / "a.jpg"), (std::pair{37, 29}));
  }
  // At this point settings_ holds quality 85 and grayscale. Were the result the same as with
  // default options, the byte comparisons above could not tell whether runJob passes the settings
  // on.
  EXPECT_NE(direct(ConversionOptions{}), direct(settings_.conversion)) << "the settings reach the conversion";
}

// Into a FIFO the job's size is what went through it (the FIFO itself has
// no size to look up afterwards).
TEST_F(RunJob, SizeIntoAFifoIsWhatWasWritten) {
  ASSERT_EQ(::mkfifo((dir_ / "pipe.jpg").c_str(), 0600), 0);
  // Opened before the job, so that the writer finds a reader; the JPEG fits
  // in the pipe's buffer and is read once the job is done.
  const int reader = ::open((dir_ / "pipe.jpg").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const Outcome outcome = runJob(jobFor("a.bmp", "pipe.jpg"), settings_);
  Bytes got(std::size_t{64} << 10);
  // One read is enough for a JPEG that fits in 64 KiB. The descriptor does not block, so if the
  // job had written nothing the read would return 0 or -1 and fail the next check instead of
  // hanging.
  const ssize_t n = ::read(reader, got.data(), got.size());
  ::close(reader);
  ASSERT_GT(n, 0);
  got.resize(static_cast<std::size_t>(n));
  EXPECT_EQ(outcome.status, Status::Converted);
  EXPECT_EQ(got, direct(settings_.conversion));
  EXPECT_EQ(outcome.bytes, n);
}

// Standard input and output: the JPEG is the file conversion's, it goes out
// as it is made, the bitmap is read no further than it reaches, and no file
// has a name meanwhile, in the temporary folder or anywhere else, also where
// the file system has no unnamed files.
TEST_F(RunJob, StreamsGiveTheFilesBytesAndNoFile) {
  // Comes before the environment is changed, so a skipped test leaves TMPDIR as it found it.
  if (!test::unnamedFilesCanBeRefused()) GTEST_SKIP() << "unnamed files cannot be refused here";
  ::signal(SIGPIPE, SIG_IGN);  // the feeder finds standard input closed before its end
  const fs::path tmp = dir_ / "tmp";
  fs::create_directory(tmp);
  const char* oldTmp = std::getenv("TMPDIR");
  // Copied because setenv may invalidate the text that getenv pointed to. Afterwards oldTmp serves
  // only to tell a variable that was unset from one that was set, perhaps to nothing.
  const std::string savedTmp = oldTmp ? oldTmp : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  settings_.keepTimestamps = true;  // a stream has none: nothing to do
  settings_.makeFolders = true;
  Bytes input = test::readAll(dir_ / "a.bmp");
  const std::size_t bitmapBytes = input.size();
  // The surplus has to exceed what a pipe holds, by default 65,536 bytes on Linux; a smaller one
  // could vanish into the pipe's buffer, and fed would reach the full size even if nobody read it.
  input.resize(bitmapBytes + 100000, 0xEE);  // more than the bitmap, which stays unread
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "no unnamed files" : "unnamed files");
    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    // Only the feeder writes this while it runs, and the test reads it after the join, so it needs
    // no lock; jpeg is handled the same way with the collector.
    std::size_t fed = 0;
    std::thread feeder([&] {
      for (ssize_t n; fed < input.size() && (n = ::write(in[1], input.data() + fed, input.size() - fed)) > 0;) fed += n;
      ::close(in[1]);
    });
    Bytes jpeg;
    // Reads while the job runs: a JPEG larger than the pipe's buffer would otherwise block runJob
    // in its write for good.
    std::thread collector([&] {
      std::uint8_t block[4096];
      for (ssize_t n; (n = ::read(out[0], block, sizeof block)) > 0;) jpeg.insert(jpeg.end(), block, block + n);
    });
    // Filled in by hand instead of planned: the data goes through the two descriptors, and "-" is
    // the name the job goes by, which the error at the end of this test reports as its path.
    Job job;
    job.source = "-";
    job.dest = "-";
    job.sourceStream = in[0];
    job.destStream = out[1];
    RowProgress progress;
    std::vector<std::string> namesMeanwhile;
    progress.rowsDone = [&](std::int64_t rows, std::int64_t) {
      // Row 10 of 29 lies in the middle of the conversion, when a temporary file with a name would
      // be visible.
      if (rows == 10) namesMeanwhile = test::namesIn(tmp);
    };
    Outcome outcome;
    const auto convert = [&] { outcome = runJob(job, settings_, &progress); };
    if (named) {
      test::withoutUnnamedFiles(convert);
    } else {
      convert();
    }
    ::close(out[1]);
    // This join depends on out[1] having just been closed: the collector's read reports the end
    // only once no write end is open.
    collector.join();
    ::close(in[0]);
    // Closing in[0] frees the feeder, which may be waiting in write on a full pipe: with no reader
    // left the write fails with EPIPE, SIGPIPE being ignored, and the loop ends.
    feeder.join();
    EXPECT_EQ(outcome.status, Status::Converted);
    EXPECT_EQ(jpeg, direct(settings_.conversion));
    EXPECT_EQ(outcome.bytes, static_cast<std::int64_t>(jpeg.size()));
    EXPECT_TRUE(namesMeanwhile.empty());
    EXPECT_LT(fed, bitmapBytes + 100000) << "what follows the bitmap is not read to its end";
    EXPECT_TRUE(test::namesIn(tmp).empty());
    EXPECT_EQ(test::namesIn(dir_), (std::vector<std::string>{"a.bmp", "tmp"}));
  }
  // No temporary folder: standard input cannot be read, and is named as given.
  ::setenv("TMPDIR", (dir_ / "missing").c_str(), 1);
  Job job;
  job.source = "-";
  job.dest = (dir_ / "a.jpg").string();
  job.sourceStream = 0;
  const Outcome outcome = runJob(job, settings_);
  EXPECT_EQ(outcome.status, Status::Failed);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->errorKind(), ErrorKind::FOpen);
  EXPECT_EQ(outcome.error->path(), "-");
  if (oldTmp) {
    ::setenv("TMPDIR", savedTmp.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

// A run without the setting comes first, to show that the source's modification time does not turn
// up on the JPEG by itself.
TEST_F(RunJob, KeepTimestampsGivesTheJpegTheSourcesTimes) {
  const timespec atime{1'500'000'000, 250'000'000};
  const timespec mtime{1'600'000'000, 750'000'000};
  test::setTimes(dir_ / "a.bmp", atime, mtime);

  settings_.keepTimestamps = false;
  ASSERT_EQ(runJob(jobFor("a.bmp", "plain.jpg"), settings_).status, Status::Converted);
  EXPECT_FALSE(test::sameTime(test::mtimeOf(dir_ / "plain.jpg"), mtime));

  // Reading the source may move its access time (relatime does when it is
  // older than the modification time): the JPEG gets the times from before.
  settings_.keepTimestamps = true;
  // Set again because the first run read the source and may have moved its access time. Here the
  // access time is the older of the two, just the case in which relatime updates it.
  test::setTimes(dir_ / "a.bmp", atime, mtime);
  test::writeText(dir_ / "kept.jpg", "an older conversion");
  ASSERT_EQ(runJob(jobFor("a.bmp", "kept.jpg"), settings_).status, Status::Converted);
  EXPECT_TRUE(test::sameTime(test::mtimeOf(dir_ / "kept.jpg"), mtime));
  EXPECT_TRUE(test::sameTime(test::atimeOf(dir_ / "kept.jpg"), atime));
  // Comes last because reading kept.jpg may move the access time that the line above checks.
  EXPECT_EQ(test::readAll(dir_ / "kept.jpg"), direct(settings_.conversion));
}

TEST_F(RunJob, FailingJobGivesFailedWithTheErrorAndWritesNothing) {
  test::writeText(dir_ / "text.bmp", "not a bitmap at all, just some words");
  struct Case {
    const char* source;
    const char* kind;
    std::string path;
  };
  // A file that opens but holds no bitmap gives an error without a path, while one that cannot be
  // opened is named in it.
  const Case cases[] = {
      {"text.bmp", "EInvalidGraphic", ""},
      {"missing.bmp", "EFOpenError", (dir_ / "missing.bmp").string()},
  };
  test::writeText(dir_ / "old.jpg", "old content");
  // A destination that cannot be made names the destination.
  const Outcome unwritable = runJob(jobFor("a.bmp", "no-folder/a.jpg"), settings_);
  EXPECT_EQ(unwritable.status, Status::Failed);
  ASSERT_TRUE(unwritable.error);
  EXPECT_STREQ(unwritable.error->kind(), "EFCreateError");
  EXPECT_EQ(unwritable.error->path(), (dir_ / "no-folder/a.jpg").string());
  for (const Case& c : cases) {
    // Each failure is tried against a free name and an existing file, since a failed job must
    // neither create the one nor damage the other.
    for (const char* dest : {"new.jpg", "old.jpg"}) {
      const Outcome outcome = runJob(jobFor(c.source, dest), settings_);
      EXPECT_EQ(outcome.status, Status::Failed) << c.source;
      ASSERT_TRUE(outcome.error) << c.source;
      EXPECT_STREQ(outcome.error->kind(), c.kind) << c.source;
      EXPECT_EQ(outcome.error->path(), c.path) << c.source;
    }
  }
  EXPECT_EQ(test::readAll(dir_ / "old.jpg"), test::bytesOf("old content"));
  // The listing has no new.jpg, no no-folder and no temporary file, so the five failed runs left
  // nothing behind.
  EXPECT_EQ(test::namesIn(dir_), (std::vector<std::string>{"a.bmp", "old.jpg", "text.bmp"}));
}

TEST_F(RunJob, SkippedAndRefusedJobsTouchNothing) {
  test::writeText(dir_ / "a.jpg", "old content");
  Job skipped = planJobs({(dir_ / "a.bmp").string()}, {(dir_ / "a.jpg").string()}, WhenExists::Skip).at(0);
  ASSERT_TRUE(skipped.skip);
  EXPECT_EQ(runJob(skipped, settings_).status, Status::Skipped);
  Job refused = jobFor("a.bmp", "a.jpg");
  // The job was planned as convertible and is marked by hand, which shows that runJob goes by the
  // job's own refusal and does not plan again.
  refused.refusal = Refusal::DestinationTaken;
  EXPECT_EQ(runJob(refused, settings_).status, Status::Refused);
  EXPECT_EQ(test::readAll(dir_ / "a.jpg"), test::bytesOf("old content"));
}

// A stop asked for before the job runs: nothing is written, an existing
// destination stays as it was, no temporary file is left.
TEST_F(RunJob, StopAlreadyRequestedGivesCancelledAndWritesNothing) {
  test::writeText(dir_ / "old.jpg", "old content");
  std::stop_source stop;
  stop.request_stop();
  RowProgress progress;
  progress.stop = stop.get_token();
  int rows = 0;
  // Counts over both runs, so the zero expected below means that neither reached even its first
  // row.
  progress.rowsDone = [&rows](std::int64_t, std::int64_t) { ++rows; };
  for (const char* dest : {"old.jpg", "new.jpg"}) {
    const Outcome outcome = runJob(jobFor("a.bmp", dest), settings_, &progress);
    EXPECT_EQ(outcome.status, Status::Cancelled) << dest;
    // This sets a cancelled job apart from a failed one, which carries its error.
    EXPECT_FALSE(outcome.error) << dest;
  }
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(test::readAll(dir_ / "old.jpg"), test::bytesOf("old content"));
  EXPECT_EQ(test::namesIn(dir_), (std::vector<std::string>{"a.bmp", "old.jpg"}));
}

// ---- a conversion's rows ----

TEST_F(RunJob, ConversionReportsEveryRowAndGivesTheSameBytes) {
  std::vector<std::int64_t> done;
  RowProgress progress;
  progress.rowsDone = [&done](std::int64_t rows, std::int64_t total) {
    EXPECT_EQ(total, 29);
    done.push_back(rows);
  };
  convertBitmapToJpeg((dir_ / "a.bmp").string(), (dir_ / "a.jpg").string(), settings_.conversion, &progress);
  // Comparing the whole list from 1 to 29 catches a row that is left out, reported twice or out of
  // order, which a check of the last value alone would miss.
  std::vector<std::int64_t> expected;
  for (std::int64_t y = 1; y <= 29; ++y) expected.push_back(y);
  EXPECT_EQ(done, expected);
  EXPECT_EQ(test::readAll(dir_ / "a.jpg"), direct(settings_.conversion));
}

// Also with a named temporary file, on a file system without unnamed ones.
TEST_F(RunJob, ConversionStoppedPartWayLeavesTheOldDestination) {
  // Without unnamed files the writer's temporary file shows up in the folder, so the callback can
  // count it: a.bmp, old.jpg and the temporary one make three.
  test::withoutUnnamedFiles([&] {
    test::writeText(dir_ / "old.jpg", "old content");
    std::stop_source stop;
    RowProgress progress;
    progress.stop = stop.get_token();
    std::int64_t last = 0;
    progress.rowsDone = [&](std::int64_t rows, std::int64_t) {
      last = rows;
      if (rows != 10) return;
      // The writer's file is there under a name of its own.
      EXPECT_EQ(test::namesIn(dir_).size(), 3u);
      stop.request_stop();
    };
    EXPECT_THROW(
        convertBitmapToJpeg((dir_ / "a.bmp").string(), (dir_ / "old.jpg").string(), settings_.conversion, &progress),
        Cancelled);
    // The stop is asked for inside the report of row 10, and the conversion must notice it before
    // it reports row 11.
    EXPECT_EQ(last, 10) << "no row after the stop";
    EXPECT_EQ(test::readAll(dir_ / "old.jpg"), test::bytesOf("old content"));
    EXPECT_EQ(test::namesIn(dir_), (std::vector<std::string>{"a.bmp", "old.jpg"}));

    // The same through a job.
    stop = std::stop_source();
    // A stop once requested cannot be taken back, so the second run needs a new source and its
    // token. The callback holds stop by reference and therefore acts on the new source, again at
    // row 10. This time runJob turns the Cancelled exception into a status.
    progress.stop = stop.get_token();
    EXPECT_EQ(runJob(jobFor("a.bmp", "new.jpg"), settings_, &progress).status, Status::Cancelled);
    EXPECT_EQ(test::namesIn(dir_), (std::vector<std::string>{"a.bmp", "old.jpg"}));
  });
}

}  // namespace
}  // namespace kastelmo::batch
