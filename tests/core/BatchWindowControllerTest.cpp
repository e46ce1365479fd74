// The batch window's rules without the window: the list read from what was
// dropped, the settings taken from the main window, where the JPEGs go, an
// existing JPEG skipped or replaced, refusals, failures, the stop and the
// summary.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/BatchWindowController.h"
#include "core/Conversion.h"
#include "core/Texts.h"
#include "support/BmpBuilder.h"
#include "support/SlowBitmap.h"

namespace kastelmo::batch {
namespace {

namespace fs = std::filesystem;
using test::Rgb;
using Check = ListedSource::Check;
using Status = Outcome::Status;

// Reads the whole file in binary, so that the bytes compare exactly. A file that cannot be opened
// gives an empty string, not an exception: a JPEG that was never written then shows up as a failed
// comparison.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Takes in the workers' results until |done| holds; fails after 60 s instead of hanging.
template <class Done>
void pollUntil(BatchWindowController& c, Done done) {
  // The condition is tested before the first update(), so nothing is taken in when it already
  // holds. After a timeout the failure is recorded without ending the test, so the checks after
  // the call still run and may fail as well.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    c.update();
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the batch did not get there in time";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}
// busy() covers the reading of the list as well as a run, so the tests call this after creating
// the controller, after a change to the list, after start() and after stop().
void waitUntilIdle(BatchWindowController& c) {
  pollUntil(c, [&] { return !c.busy(); });
}

class BatchWindowControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the running test, so tests of this fixture do not see each other's
    // files. It is emptied before the test instead of after it: leftovers of an earlier run cannot
    // count as results, and the files of a failed test stay to be looked at.
    dir_ = fs::path(KASTELMO_TEST_TMP) /
           ("batch-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  std::string write24(const std::string& name, int width = 5, int height = 3) {
    // Names such as "scans/deeper/b.bmp" bring their folders with them, so a test builds a tree
    // just by writing its files.
    fs::create_directories(fs::path(path(name)).parent_path());
    test::bmp24(width, height, [](int x, int y) {
      // The casts wrap the colours modulo 256, so wide bitmaps work too: at x = 7 the first value
      // is 280 - 256 = 24.
      return Rgb{static_cast<std::uint8_t>(40 * x), static_cast<std::uint8_t>(90 * y), 7};
    }).writeTo(path(name));
    return path(name);
  }
  std::string write8(const std::string& name) {
    fs::create_directories(fs::path(path(name)).parent_path());
    test::BmpBuilder b;
    b.bitCount = 8;
    b.width = 4;
    b.height = 2;
    for (int i = 0; i < 256; ++i) b.palette.push_back(Rgb{static_cast<std::uint8_t>(i), 30, 200});
    // A row of four 8-bit pixels needs no padding, so two rows are 8 bytes. The indices run from 0
    // to 7 * 29 = 203 and stay inside the palette of 256 entries.
    for (std::size_t i = 0; i < b.stride() * 2; ++i) b.pixels.push_back(static_cast<std::uint8_t>(i * 29));
    b.writeTo(path(name));
    return path(name);
  }
  std::string writeText(const std::string& name) {
    fs::create_directories(fs::path(path(name)).parent_path());
    // Long enough to hold the headers: refused as no bitmap, not as cut short.
    std::ofstream(path(name)) << "plain text, not a bitmap, though named like one and long enough for its headers";
    return path(name);
  }
  // What the core writes for |source| with |options|, converted alone.
  std::string expectedJpeg(const std::string& source, const ConversionOptions& options) {
    // The reference goes through the same core function as a single conversion, and the tests
    // compare byte for byte, so a batch that passed on other options would be noticed. It is
    // removed once read, so that a later call starts without it.
    const std::string reference = path("reference.out");
    convertBitmapToJpeg(source, reference, options);
    std::string bytes = contents(reference);
    fs::remove(reference);
    return bytes;
  }

  fs::path dir_;
};

// Sets the quality and leaves the other options at their defaults.
ConversionOptions quality(int q) {
  ConversionOptions options;
  options.quality = q;
  return options;
}

TEST(BatchSettingsTest, TheMainWindowsSettingsBecomeTheCommandLinesConversion) {
  const struct {
    const char* what;
    std::optional<Reduction> reduction;
    bool grayscale;
    int quality;
    Reduction expectedReduction;
    const char* line;
  } cases[] = {
      {"nothing chosen", std::nullopt, false, 100, Reduction::None, "減色：なし　グレースケール：しない　圧縮率：100"},
      {"a reduction", Reduction::Bit4, false, 35, Reduction::Bit4,
       "減色：4 ビット　グレースケール：しない　圧縮率：35"},
      // Grayscale forces the reduction from the last picked source; a batch
      // applies the coupling to each of its sources instead.
      {"grayscale", Reduction::Bit24, true, 60, Reduction::Bit24,
       "減色：変換元に合わせる　グレースケール：する　圧縮率：60"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MainWindowState state;
    state.reduction = c.reduction;
    state.grayscale = c.grayscale;
    state.quality = c.quality;
    const ConversionOptions options = conversionFromMainWindow(state);
    EXPECT_EQ(options.reduction, c.expectedReduction);
    EXPECT_EQ(options.grayscale, c.grayscale);
    EXPECT_EQ(options.quality, c.quality);
    // The coupling follows the grayscale check. In the third case the reduction stays Bit24, yet
    // the settings line names the source as what decides it, because with the coupling on, one
    // fixed depth would be wrong for a mixed batch.
    EXPECT_EQ(options.coupleReductionToSource, c.grayscale);
    EXPECT_EQ(settingsLineFor(options), c.line);
  }
}

TEST(BatchTextsTest, TheProgressLineGivesFilesRateAndTimeLeftRoundedUp) {
  // The times are named variables because the table holds pointers to them; a null pointer stands
  // for a time not known yet and drops that part of the line. Seconds are rounded up: 41.2 gives
  // 0:42, 0.2 gives 0:01, and 3724.5 becomes 3725, which is 1:02:05. The rate is in millions of
  // bytes, so 3.46e6 shows as 3.5.
  const double fortyTwo = 41.2, hours = 3724.5, moment = 0.2;
  const struct {
    std::size_t done, files;
    double rate;
    const double* left;
    const char* line;
  } cases[] = {
      {12, 20, 3.46e6, &fortyTwo, "12 / 20 ファイル　3.5 MB/秒　残り 0:42"},
      {0, 3, 0, nullptr, "0 / 3 ファイル　0.0 MB/秒"},
      {1, 2, 125e6, &hours, "1 / 2 ファイル　125.0 MB/秒　残り 1:02:05"},
      {5, 6, 1e6, &moment, "5 / 6 ファイル　1.0 MB/秒　残り 0:01"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(texts::batchProgressLine(c.done, c.files, c.rate, c.left), c.line);
  }
  // The count of files not converted appears when it is above zero; the other three are shown even
  // at zero.
  EXPECT_EQ(texts::batchCountsLine(3, 2, 1, 0), "変換 3　スキップ 2　失敗 1");
  EXPECT_EQ(texts::batchCountsLine(0, 0, 0, 4), "変換 0　スキップ 0　失敗 0　未変換 4");
}

TEST_F(BatchWindowControllerTest, TheListHoldsEachSourceWithItsInformationLineAndTheSubfolderCheckReadsAgain) {
  const std::string single = write24("single.bmp", 300, 200);
  write8("scans/a.bmp");
  write24("scans/deeper/b.bmp");
  writeText("scans/c.bmp");
  std::ofstream(path("scans/notes.txt")) << "not listed";
  // One source is dropped as a file and the others through their folder. That decides the
  // subfolder: empty for the file, and for the others a path that begins with the dropped folder's
  // own name, as in "scans/deeper".
  BatchWindowController c({single, path("scans")}, quality(80), 2);
  EXPECT_EQ(c.state().phase, BatchPhase::Reading);
  EXPECT_FALSE(c.state().startEnabled);
  waitUntilIdle(c);

  const auto& sources = c.state().sources;
  ASSERT_EQ(sources.size(), 4u);
  // Sizes are whole kilobytes rounded down. The 300 × 200 bitmap has rows of 900 bytes, 180000 in
  // all, and with its headers stays below 176 * 1024 = 180224, hence 175KB. The text file named
  // c.bmp is listed and marked bad, while notes.txt is left out by its name.
  const struct {
    std::string path, subfolder;
    Check check;
    std::string info;
  } expected[] = {
      {single, "", Check::Bitmap, "24 ビットのビットマップファイルです(175KB)"},
      {path("scans/a.bmp"), "scans", Check::Bitmap, "8 ビットのビットマップファイルです(1KB)"},
      {path("scans/c.bmp"), "scans", Check::Bad, "ビットマップイメージが不正です"},
      {path("scans/deeper/b.bmp"), "scans/deeper", Check::Bitmap, "24 ビットのビットマップファイルです(0KB)"},
  };
  for (std::size_t i = 0; i < sources.size(); ++i) {
    SCOPED_TRACE(expected[i].path);
    EXPECT_EQ(sources[i].source.path, expected[i].path);
    EXPECT_EQ(sources[i].source.subfolder, expected[i].subfolder);
    EXPECT_EQ(sources[i].check, expected[i].check);
    EXPECT_EQ(sources[i].info, expected[i].info);
  }
  EXPECT_TRUE(c.state().startEnabled) << "beside the sources needs no folder";

  // Without subfolders, scans/deeper/b.bmp drops out of the list, which leaves three sources with
  // c.bmp as the last.
  c.setRecursive(false);
  EXPECT_EQ(c.state().phase, BatchPhase::Reading);
  waitUntilIdle(c);
  ASSERT_EQ(c.state().sources.size(), 3u);
  EXPECT_EQ(c.state().sources.back().source.path, path("scans/c.bmp"));

  // A second drop adds to the list and brings the main window's settings as they are now.
  c.add({path("scans/deeper")}, quality(20));
  waitUntilIdle(c);
  // The subfolder check is still off, but b.bmp is back because it lies directly in the folder
  // dropped now.
  ASSERT_EQ(c.state().sources.size(), 4u);
  EXPECT_EQ(c.state().sources.back().source.path, path("scans/deeper/b.bmp"));
  EXPECT_EQ(c.state().conversion.quality, 20);
}

TEST_F(BatchWindowControllerTest, AFolderThatCannotBeReadOrAMissingFileIsReported) {
  BatchWindowController c({path("missing.bmp")}, quality(80), 2);
  waitUntilIdle(c);
  ASSERT_EQ(c.state().sources.size(), 1u);
  EXPECT_EQ(c.state().sources[0].check, Check::Bad);
  EXPECT_EQ(c.state().sources[0].info, "ファイル " + path("missing.bmp") + " は開けません");
  // A bad source alone does not enable the start. In the test above the start was enabled although
  // one of the four sources was bad, so one good bitmap among them is enough.
  EXPECT_FALSE(c.state().startEnabled) << "nothing to convert";
}

TEST_F(BatchWindowControllerTest, JpegsGoIntoTheChosenFolderWithTheSubfoldersKeptAndEqualSingleConversions) {
  const std::string top = write24("in/top.bmp", 17, 9);
  const std::string low = write8("in/sub/low.bmp");
  writeText("in/sub/bad.bmp");
  MainWindowState mainWindow;
  mainWindow.grayscale = true;
  mainWindow.reduction = Reduction::Bit24;  // as the window forces it after a true-colour pick
  mainWindow.quality = 55;
  const ConversionOptions options = conversionFromMainWindow(mainWindow);
  BatchWindowController c({path("in")}, options, 2);
  waitUntilIdle(c);
  c.setPlacement(Placement::IntoFolder);
  EXPECT_FALSE(c.state().startEnabled) << "no folder chosen yet";
  // An empty name is what a cancelled dialog passes on; it must not count as a chosen folder.
  c.chooseOutputFolder("");
  EXPECT_FALSE(c.state().startEnabled) << "the folder dialog was cancelled";
  const std::string out = path("out");
  c.chooseOutputFolder(out);
  ASSERT_TRUE(c.state().startEnabled);
  c.start();
  EXPECT_EQ(c.state().phase, BatchPhase::Running);
  EXPECT_FALSE(c.state().choicesEnabled);
  waitUntilIdle(c);

  // The 8-bit source gets the coupling's 8 bits, the 24-bit one 24.
  EXPECT_EQ(contents(out + "/in/top.jpg"), expectedJpeg(top, options));
  EXPECT_EQ(contents(out + "/in/sub/low.jpg"), expectedJpeg(low, options));
  EXPECT_FALSE(fs::exists(out + "/in/sub/bad.jpg"));
  ASSERT_TRUE(c.state().summary);
  const BatchSummary& s = *c.state().summary;
  EXPECT_EQ(s.converted, 2u);
  EXPECT_EQ(s.skipped, 0u);
  EXPECT_EQ(s.failed, 1u) << "the bad file: a failure, as on the command line";
  // An entry joins the source's path and the reason with a colon, and the same reason stands in
  // the source's own row below.
  EXPECT_EQ(s.failures, std::vector<std::string>{path("in/sub/bad.bmp") + ": " + texts::kBatchUnreadable});
  EXPECT_FALSE(s.stopped);
  // The folder to open is the one chosen, not the "in" folder created below it.
  EXPECT_EQ(c.state().folderToOpen, out);
  const auto& listed = c.state().sources;
  ASSERT_EQ(listed.size(), 3u);
  // In the folder's order: its subfolder first ("sub" sorts before "top.bmp").
  EXPECT_EQ(listed[0].source.path, path("in/sub/bad.bmp"));
  EXPECT_EQ(listed[0].status, Status::Failed);
  EXPECT_EQ(listed[0].result, texts::kBatchUnreadable);
  EXPECT_EQ(listed[1].status, Status::Converted);
  EXPECT_EQ(listed[1].result, "変換しました(" + texts::kilobytesText(fs::file_size(out + "/in/sub/low.jpg")) + "KB)");
}

TEST_F(BatchWindowControllerTest, AnExistingJpegIsSkippedOrReplacedAsChosen) {
  const std::string source = write24("photos/a.bmp");
  const std::string other = write24("photos/b.bmp", 2, 2);
  for (const WhenExists choice : {WhenExists::Skip, WhenExists::Replace}) {
    SCOPED_TRACE(choice == WhenExists::Skip ? "skip" : "replace");
    // Both rounds must start alike: a.jpg holds the old text again, and the b.jpg that the first
    // round wrote is gone. Otherwise the second round would replace two files instead of one. In
    // the first round there is no b.jpg yet, and remove() accepts that.
    std::ofstream(path("photos/a.jpg")) << "an older JPEG";
    fs::remove(path("photos/b.jpg"));
    BatchWindowController c({path("photos")}, quality(90), 2);
    waitUntilIdle(c);
    c.setWhenExists(choice);
    c.start();
    waitUntilIdle(c);
    ASSERT_TRUE(c.state().summary);
    EXPECT_EQ(contents(path("photos/b.jpg")), expectedJpeg(other, quality(90)));
    EXPECT_EQ(c.state().folderToOpen, path("photos"));
    if (choice == WhenExists::Skip) {
      EXPECT_EQ(contents(path("photos/a.jpg")), "an older JPEG");
      EXPECT_EQ(c.state().sources[0].result, "JPEGファイルがあるため変換しませんでした");
      // A skipped source counts neither as converted nor as failed, so the two sources give one
      // and one here, and two and none when replacing.
      EXPECT_EQ(c.state().summary->converted, 1u);
      EXPECT_EQ(c.state().summary->skipped, 1u);
    } else {
      EXPECT_EQ(contents(path("photos/a.jpg")), expectedJpeg(source, quality(90)));
      EXPECT_EQ(c.state().summary->converted, 2u);
      EXPECT_EQ(c.state().summary->skipped, 0u);
    }
  }
}

// Refused, each is counted as failed, as the command line counts it: the
// user must act on it.
TEST_F(BatchWindowControllerTest, TwoSourcesForOneJpegAndAJpegThatIsASourceAreRefusedAsFailures) {
  // Sources dropped as files get no subfolder, so x/a.bmp and y/a.bmp both lead to a.jpg in the
  // chosen folder. The one earlier in the list gets the name and the later one is refused with a
  // message that names the first.
  const std::string first = write24("x/a.bmp");
  const std::string second = write24("y/a.bmp", 3, 3);
  // A bitmap named like the JPEG of another: converting that one would destroy it.
  const std::string plain = write24("z/p.bmp");
  const std::string named = write24("z/p.jpg", 4, 4);
  BatchWindowController c({first, second, plain, named}, quality(70), 2);
  waitUntilIdle(c);
  // Choosing a folder also switches the placement to it, which is why setPlacement() is not called
  // here. The choice by itself creates nothing: "out" must not exist at the end.
  c.chooseOutputFolder(path("out"));
  c.chooseOutputFolder(path("z"));  // the last choice holds
  c.start();
  waitUntilIdle(c);
  const auto& listed = c.state().sources;
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0].status, Status::Converted);
  EXPECT_EQ(listed[1].status, Status::Refused);
  EXPECT_EQ(listed[1].result, first + " と変換後のファイルが同じため変換しませんでした");
  EXPECT_EQ(listed[2].status, Status::Refused);
  EXPECT_EQ(listed[2].result, "変換後のファイルが変換元のファイルと同じため変換しませんでした");
  EXPECT_EQ(listed[3].status, Status::Converted);
  EXPECT_EQ(contents(path("z/a.jpg")), expectedJpeg(first, quality(70)));
  // An ending other than .bmp is kept and .jpg is appended, so p.jpg becomes p.jpg.jpg and does
  // not collide with its own source.
  EXPECT_EQ(contents(path("z/p.jpg.jpg")), expectedJpeg(named, quality(70)));
  EXPECT_FALSE(fs::exists(path("out")));
  EXPECT_EQ(c.state().summary->converted, 2u);
  EXPECT_EQ(c.state().summary->skipped, 0u);
  EXPECT_EQ(c.state().summary->failed, 2u);
  EXPECT_EQ(c.state().summary->failures.size(), 2u);
}

TEST_F(BatchWindowControllerTest, AFailureIsCountedWithItsMessageAndTheOthersStillConvert) {
  const std::string good = write24("in/good.bmp");
  const std::string blocked = write24("in/sub/blocked.bmp");
  // The output folder's "in/sub" is a file: that JPEG cannot be written.
  fs::create_directories(path("out/in"));
  std::ofstream(path("out/in/sub")) << "in the way";
  BatchWindowController c({path("in")}, quality(75), 2);
  waitUntilIdle(c);
  c.chooseOutputFolder(path("out"));
  c.start();
  waitUntilIdle(c);
  ASSERT_TRUE(c.state().summary);
  const BatchSummary& s = *c.state().summary;
  EXPECT_EQ(s.converted, 1u);
  EXPECT_EQ(s.failed, 1u);
  ASSERT_EQ(s.failures.size(), 1u);
  // The blocked file is the second source, since "good.bmp" sorts before "sub". The summary and
  // the row must carry the same message.
  EXPECT_EQ(s.failures[0], blocked + ": " + c.state().sources[1].result);
  EXPECT_NE(c.state().sources[1].result.find(path("out/in/sub/blocked.jpg")), std::string::npos)
      << "the message names the JPEG: " << c.state().sources[1].result;
  EXPECT_EQ(contents(path("out/in/good.jpg")), expectedJpeg(good, quality(75)));
}

TEST_F(BatchWindowControllerTest, AStopKeepsTheFinishedJpegsAndLeavesNothingOfTheOneUnderWay) {
  const std::string a = write24("in/a.bmp");
  const std::string b = write24("in/b.bmp", 7, 7);
  test::writeSlowBitmap(path("in/c-slow.bmp"));
  write24("in/d.bmp");
  // One thread: the files convert in list order, and d waits behind the slow one.
  BatchWindowController c({path("in")}, quality(100), 1);
  waitUntilIdle(c);
  c.chooseOutputFolder(path("out"));
  c.start();
  // The list is sorted by name, so index 2 is the slow bitmap and index 3 is d.bmp. Seeing it
  // under way also means that the run has figures, which the next wait reads without checking.
  pollUntil(c, [&] { return c.state().sources[2].converting; });
  EXPECT_EQ(c.state().sources[2].result, "変換中...");
  // Some of its rows done: the stop lands in the middle of it.
  const auto before = static_cast<std::int64_t>(fs::file_size(a) + fs::file_size(b));
  // The figures count bytes of the sources. With one thread a and b are finished by now, so a
  // total above their two sizes can only come from rows of the slow bitmap.
  pollUntil(c, [&] { return c.figures()->bytesDone > before; });
  c.stop();
  EXPECT_EQ(c.state().phase, BatchPhase::Stopping);
  c.stop();  // a second stop changes nothing
  waitUntilIdle(c);

  ASSERT_TRUE(c.state().summary);
  const BatchSummary& s = *c.state().summary;
  EXPECT_TRUE(s.stopped);
  EXPECT_EQ(s.converted, 2u);
  // The two are the slow bitmap, broken off midway, and d.bmp, which was never begun.
  EXPECT_EQ(s.notConverted, 2u);
  EXPECT_EQ(c.state().sources[2].result, "中止しました");
  EXPECT_EQ(contents(path("out/in/a.jpg")), expectedJpeg(a, quality(100)));
  EXPECT_EQ(contents(path("out/in/b.jpg")), expectedJpeg(b, quality(100)));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(path("out/in"))) left.push_back(entry.path().filename().string());
  // A directory iterator gives its entries in no fixed order, so they are sorted before the
  // comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a.jpg", "b.jpg"})) << "no JPEG and no temporary file of the others";
}

// The stop button pressed as the last JPEG is written: every job has ended
// on the run's thread before the window took it in, so nothing was stopped.
TEST_F(BatchWindowControllerTest, AStopAfterEveryJobEndedReportsTheRunAsFinished) {
  write24("in/a.bmp");
  write24("in/b.bmp");
  BatchWindowController c({path("in")}, quality(90), 2);
  waitUntilIdle(c);
  c.start();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The wait is written out here because pollUntil() calls update(), which would take in the
  // results and end the run before the stop. figures() can be read without that, and is empty
  // until the run has some.
  while (!c.figures() || c.figures()->filesDone < 2) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the jobs did not end";
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(c.state().phase, BatchPhase::Running) << "not taken in yet";
  c.stop();
  waitUntilIdle(c);
  ASSERT_TRUE(c.state().summary);
  EXPECT_FALSE(c.state().summary->stopped);
  EXPECT_EQ(c.state().summary->converted, 2u);
  EXPECT_EQ(c.state().summary->notConverted, 0u);
}

TEST_F(BatchWindowControllerTest, EndingTheControllerWhileItRunsStopsAndWaits) {
  test::writeSlowBitmap(path("slow.bmp"));
  {
    // The inner block ends the controller's life in the middle of a conversion. Its destructor has
    // to stop the run and wait for the threads; if it returned sooner, the checks below could
    // still find a temporary file.
    BatchWindowController c({path("slow.bmp")}, quality(100), 2);
    waitUntilIdle(c);
    c.start();
    pollUntil(c, [&] { return c.state().sources[0].converting; });
  }
  EXPECT_FALSE(fs::exists(path("slow.jpg")));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "only the source is left";
}

}  // namespace
}  // namespace kastelmo::batch
