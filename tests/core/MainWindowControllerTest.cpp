/*
 * Drives the main window's controller without a window, calling the handlers that the window's
 * controls would call and comparing the state they leave. The fixture gives a test its own folder
 * of small generated bitmaps and a freshly reset controller. The usual path is a source pick, a
 * destination pick, then a conversion in three steps: begin, run, finish, with the completion box
 * dismissed after a written file. The steps depend on each other: beginning is refused while a run
 * or the box is open, and finishing or dismissing is refused when there is nothing to finish or
 * dismiss.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "base/Errors.h"
#include "base/Progress.h"
#include "core/Conversion.h"
#include "core/MainWindowController.h"
#include "core/Texts.h"
#include "support/BmpBuilder.h"

namespace kastelmo {
namespace {

namespace fs = std::filesystem;
using test::BmpBuilder;
using test::Rgb;

// GoogleTest builds a new fixture object for each test, so no controller state passes from one
// test to the next; only the folder on disk could, and SetUp empties it.
class MainWindowControllerTest : public ::testing::Test {
 protected:
  // The folder carries the test's name, which keeps tests out of each other's files. It is removed
  // before it is made because files left by an earlier run would upset the checks for absent files
  // and the full directory listing in the stopped-run test.
  void SetUp() override {
    dir_ = fs::path(KASTELMO_TEST_TMP) /
           ("core-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // A controller that was only constructed has no reduction selected; reset() brings it to the
    // state of a newly created window, from which the tests start.
    controller_.reset();
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // The colours follow from the position and wrap at 256: x = 7 gives 280, stored as 24. The
  // default 3 x 2 picture has rows of 9 bytes padded to 12, far below one kilobyte in total, so
  // its size is shown as 0KB.
  std::string write24(const std::string& name, int width = 3, int height = 2) {
    test::bmp24(width, height, [](int x, int y) {
      return Rgb{static_cast<std::uint8_t>(40 * x), static_cast<std::uint8_t>(90 * y), 7};
    }).writeTo(path(name));
    return path(name);
  }
  // A palette picture of 2 x 2 pixels, all with index 5. The 256 palette entries take 4 bytes each
  // in the file, 1024 in total, so even this tiny picture is shown as 1KB, unlike the small 24-bit
  // one.
  std::string write8(const std::string& name) {
    BmpBuilder b;
    b.bitCount = 8;
    b.width = 2;
    b.height = 2;
    for (int i = 0; i < 256; ++i) b.palette.push_back(Rgb{static_cast<std::uint8_t>(i), 0, 0});
    b.pixels.assign(b.stride() * 2, 5);
    b.writeTo(path(name));
    return path(name);
  }
  // The stream is a temporary that closes at the end of its statement, so the bytes are in the
  // file before the path is returned.
  std::string writeBytes(const std::string& name, const std::string& bytes) {
    std::ofstream(path(name), std::ios::binary) << bytes;
    return path(name);
  }

  // What a dialog returns: the name confirmed with OK, or after Cancel the one
  // it remembers ("" before any OK).
  void pickSource(const std::string& name) { controller_.chooseSource(name); }
  void pickDest(const std::string& name) { controller_.chooseDestination(name); }
  void checkGrayscale(bool on) { controller_.setGrayscale(on); }
  // The convert button as the window runs it: the request, the conversion
  // (on the window's worker thread there), its outcome taken.
  void convert(const RowProgress* progress = nullptr) {
    // The nesting fixes the order: begin, run, finish. If beginConversion throws, neither of the
    // other two is called; an error of the run itself comes out of finishConversion.
    controller_.finishConversion(runConversion(controller_.beginConversion(), progress));
  }
  // A conversion that writes its file, up to the completion box being dismissed.
  void convertAndDismiss() {
    convert();
    // Dismissing without a box due throws std::logic_error, so the helper stops here first. A
    // failed ASSERT leaves only this helper, not the calling test, which is why callers check the
    // result line again afterwards.
    ASSERT_TRUE(state().completionDue);
    controller_.dismissCompletion();
  }
  // A finished conversion of a small picture, which leaves a result line.
  void convertOnce() {
    // Replaces both picks of the calling test and leaves the controller pointing at converted.bmp
    // and converted.jpg, with the quality and reduction as they were set before.
    pickSource(write24("converted.bmp"));
    pickDest(path("converted"));
    convertAndDismiss();
    ASSERT_FALSE(state().resultLine.empty());
  }
  // Returns a reference that follows the controller; a test that compares before and after has to
  // copy the state first.
  const MainWindowState& state() const { return controller_.state(); }

  fs::path dir_;
  MainWindowController controller_;
};

TEST_F(MainWindowControllerTest, WindowCreationSetsTheInitialState) {
  MainWindowState expected;
  // The expected value starts from a default-constructed state, whose reduction is empty. Setting
  // it to None is the one difference that reset() is expected to make.
  EXPECT_EQ(expected.reduction, std::nullopt) << "no item selected before the window is reset";
  expected.reduction = Reduction::None;
  EXPECT_EQ(state(), expected);
  EXPECT_EQ(state().sourcePath, "変換するビットマップファイルを選択してください");
  EXPECT_EQ(state().destPath, "変換先のファイル名を選択してください");
  EXPECT_EQ(state().qualityText, "100");
  EXPECT_EQ(state().quality, 100);
  EXPECT_FALSE(state().convertEnabled);
  EXPECT_TRUE(state().sourceInfo.empty());
  EXPECT_TRUE(state().resultLine.empty());
}

TEST_F(MainWindowControllerTest, ConvertIsEnabledOnlyOnceBothPicksAreDoneInEitherOrder) {
  const std::string source = write24("a.bmp");
  // Cancel on first use (no name yet) changes nothing but re-runs the enable rule.
  pickSource("");
  // Comparing whole states also catches a flag or text that a cancelled first pick should have
  // left alone, such as sourceChosen or the prompt in the path field.
  MainWindowState untouched;
  untouched.reduction = Reduction::None;
  EXPECT_EQ(state(), untouched);
  pickDest("");
  EXPECT_EQ(state(), untouched);

  pickDest(path("out"));
  EXPECT_TRUE(state().destChosen);
  EXPECT_FALSE(state().convertEnabled) << "a destination alone";
  pickSource(source);
  EXPECT_TRUE(state().convertEnabled);

  // The opposite order needs a controller with no picks yet. SetUp resets only the fixture's own
  // controller, so this one is reset by hand.
  MainWindowController other;
  other.reset();
  other.chooseSource(source);
  EXPECT_FALSE(other.state().convertEnabled) << "a source alone";
  other.chooseDestination(path("x"));
  EXPECT_TRUE(other.state().convertEnabled);
}

TEST_F(MainWindowControllerTest, SourcePickShowsTheCategoryAndSizeAndSetsTheFlags) {
  struct Case {
    std::string file;
    std::string line;
    bool lowBit;
  };
  const std::string file24 = write24("p24.bmp");
  const std::string file8 = write8("p8.bmp");
  const std::string empty = writeBytes("empty.bmp", "");
  // The order of the rows matters, since all picks go to one controller. The palette flag goes
  // true, false, true, and the last row can show that it is kept only because an 8-bit pick comes
  // directly before it.
  const Case cases[] = {
      {file8, "8 ビットのビットマップファイルです(1KB)", true},
      {file24, "24 ビットのビットマップファイルです(0KB)", false},
      {file8, "8 ビットのビットマップファイルです(1KB)", true},
      // The empty picture is device-dependent: "?? Bit" and the flag kept (true from the 8-bit pick).
      {empty, "?? Bit  のビットマップファイルです(0KB)", true},
  };
  for (const auto& c : cases) {
    pickSource(c.file);
    EXPECT_EQ(state().sourcePath, c.file);
    EXPECT_EQ(state().sourceInfo, c.line) << c.file;
    EXPECT_EQ(state().lastSourceHadPalette, c.lowBit) << c.file;
    EXPECT_TRUE(state().sourceChosen);
  }
}

TEST_F(MainWindowControllerTest, FailedReadKeepsTheEarlierInspectionButShowsTheNewPath) {
  const std::string text = writeBytes("notes.bmp", "this is not a bitmap, just text");
  // Two conversions prepare the state: the second leaves a result line after an 8-bit pick, so the
  // failed read has a cleared line, a true palette flag and an enabled button to be judged by.
  convertOnce();
  pickSource(write8("good.bmp"));
  convertAndDismiss();
  const MainWindowState before = state();
  ASSERT_FALSE(before.resultLine.empty());

  try {
    controller_.chooseSource(text);
    FAIL() << "a text file was read as a bitmap";
  } catch (const Error& e) {
    EXPECT_STREQ(e.kind(), "EInvalidGraphic");
    EXPECT_EQ(texts::errorMessage(e), "ビットマップイメージが不正です");
  }
  // The new path is shown and the old result line cleared although the read throws; what
  // inspecting the file would have supplied stays from good.bmp. Path and source line therefore
  // describe different files after a failure.
  EXPECT_EQ(state().sourcePath, text);
  EXPECT_EQ(state().resultLine, "");
  EXPECT_EQ(state().sourceInfo, before.sourceInfo);
  EXPECT_EQ(state().sourceChosen, before.sourceChosen);
  EXPECT_EQ(state().lastSourceHadPalette, before.lastSourceHadPalette);
  EXPECT_EQ(state().convertEnabled, before.convertEnabled);

  // A missing file fails on opening, with the path as picked.
  try {
    controller_.chooseSource(path("gone.bmp"));
    FAIL() << "a missing file was read";
  } catch (const Error& e) {
    EXPECT_STREQ(e.kind(), "EFOpenError");
    EXPECT_EQ(texts::errorMessage(e), "ファイル " + path("gone.bmp") + " は開けません");
  }
}

TEST_F(MainWindowControllerTest, CancelAfterAPickInspectsTheRememberedFileAgain) {
  convertOnce();
  const std::string source = path("converted.bmp");
  // The file changed since it was picked; Cancel hands back the remembered name.
  write8("converted.bmp");
  pickSource(source);
  EXPECT_EQ(state().resultLine, "");
  // The file was a 24-bit picture of 0KB when first picked, so this line can only come from
  // reading it again, not from a remembered inspection.
  EXPECT_EQ(state().sourceInfo, "8 ビットのビットマップファイルです(1KB)");
}

TEST_F(MainWindowControllerTest, DestinationAlwaysGetsOneJpgSuffixAppended) {
  pickDest(path("photo"));
  EXPECT_EQ(state().destPath, path("photo") + ".jpg");
  // Leaves a result line, so that the empty line checked after the next pick shows a real
  // clearing. It also picks its own destination on the way.
  convertOnce();
  pickDest(path("chosen.jpg"));
  EXPECT_EQ(state().destPath, path("chosen.jpg") + ".jpg") << "a second extension";
  EXPECT_EQ(state().resultLine, "");
  // Cancel hands back the remembered name, which the dialog keeps without the suffix.
  convertAndDismiss();
  ASSERT_FALSE(state().resultLine.empty());
  pickDest(path("chosen.jpg"));
  EXPECT_EQ(state().destPath, path("chosen.jpg") + ".jpg");
  EXPECT_EQ(state().resultLine, "");
}

TEST_F(MainWindowControllerTest, GrayscaleForcesTheReductionFromThePaletteFlagAtTheMomentOfTheClick) {
  checkGrayscale(true);
  EXPECT_EQ(state().reduction, Reduction::Bit24) << "no source yet: the flag starts false";
  EXPECT_FALSE(state().reductionEnabled);
  checkGrayscale(false);
  EXPECT_EQ(state().reduction, Reduction::None);
  EXPECT_TRUE(state().reductionEnabled);

  // The palette flag is now true, so checking the box forces Bit8 where it forced Bit24 before.
  pickSource(write8("p8.bmp"));
  checkGrayscale(true);
  EXPECT_EQ(state().reduction, Reduction::Bit8);
  // Another source while checked leaves the forced choice alone.
  pickSource(write24("p24.bmp"));
  EXPECT_EQ(state().reduction, Reduction::Bit8);
  EXPECT_FALSE(state().reductionEnabled);
  // Only a new click reads the flag again: the 24-bit pick has set it to false meanwhile, so the
  // forced choice moves from Bit8 to Bit24.
  checkGrayscale(false);
  checkGrayscale(true);
  EXPECT_EQ(state().reduction, Reduction::Bit24);
  checkGrayscale(false);

  // A source in no palette category keeps the earlier classification.
  pickSource(write8("p8b.bmp"));
  pickSource(writeBytes("empty.bmp", ""));
  checkGrayscale(true);
  EXPECT_EQ(state().reduction, Reduction::Bit8);
  checkGrayscale(false);

  // Unchecking always returns to "なし", whatever was chosen before checking.
  controller_.setReduction(Reduction::Bit4);
  ASSERT_EQ(state().reduction, Reduction::Bit4);
  checkGrayscale(true);
  // The locked group takes no choice.
  const auto forced = state().reduction;
  // Bit1 differs from the forced Bit8, so a choice that got through the lock would show.
  controller_.setReduction(Reduction::Bit1);
  EXPECT_EQ(state().reduction, forced);
  checkGrayscale(false);
  EXPECT_EQ(state().reduction, Reduction::None);
}

TEST_F(MainWindowControllerTest, QualityLabelShowsTheClampedPosition) {
  // Positions are held to 1 through 100: 0 and -7 become 1, 101 becomes 100. The label and the
  // stored number are both checked, as the conversion request takes the number.
  const std::pair<int, std::string> cases[] = {{100, "100"}, {99, "99"}, {5, "5"},     {1, "1"},
                                               {0, "1"},     {-7, "1"},  {101, "100"}, {42, "42"}};
  for (const auto& [position, label] : cases) {
    controller_.setQuality(position);
    EXPECT_EQ(state().qualityText, label);
    EXPECT_EQ(std::to_string(state().quality), label);
  }
}

TEST_F(MainWindowControllerTest, ConversionWritesTheFileReportsItAndReenablesTheCommand) {
  pickSource(write24("src.bmp", 17, 13));
  pickDest(path("result"));
  controller_.setQuality(75);
  convert();
  const std::string written = path("result") + ".jpg";
  ASSERT_TRUE(fs::exists(written));
  const auto bytes = fs::file_size(written);
  EXPECT_GT(bytes, 100u);
  // The size is divided as an integer and so rounded down, as the line itself does.
  EXPECT_EQ(state().resultLine, "(直前変換後のサイズ：" + std::to_string(bytes / 1024) + "KB／圧縮率：75)");
  EXPECT_TRUE(state().completionDue);
  EXPECT_FALSE(state().convertEnabled) << "disabled behind the completion box";
  EXPECT_THROW(controller_.beginConversion(), std::logic_error) << "no second run while the box is open";
  controller_.dismissCompletion();
  EXPECT_FALSE(state().completionDue);
  EXPECT_TRUE(state().convertEnabled);
  EXPECT_THROW(controller_.dismissCompletion(), std::logic_error) << "no box to dismiss";

  // Again over the existing file: replaced, and the box is due again.
  fs::resize_file(written, 0);
  convert();
  // The file was cut to 0 bytes first, so the earlier size can come back only if the second run
  // really wrote it.
  EXPECT_EQ(fs::file_size(written), bytes);
  EXPECT_TRUE(state().completionDue);
}

// A FIFO or a device as the destination, named or behind a link, is told
// with the bytes that went into it, as a file is.
TEST_F(MainWindowControllerTest, ResultLineOfAFifoOrDeviceTellsTheBytesWritten) {
  pickSource(write24("src.bmp", 90, 70));
  controller_.setQuality(90);
  pickDest(path("file"));
  convertAndDismiss();
  const auto bytes = fs::file_size(path("file.jpg"));
  // Above 2048 bytes the line reads at least 2KB, which tells a count of written bytes from the
  // 0KB that asking a FIFO or a device for its size would give.
  ASSERT_GT(bytes, 2048u);
  const std::string want = "(直前変換後のサイズ：" + std::to_string(bytes / 1024) + "KB／圧縮率：90)";
  ASSERT_EQ(state().resultLine, want);

  ASSERT_EQ(::mkfifo(path("pipe.jpg").c_str(), 0600), 0);
  // The read end is opened first and without blocking, so that it needs no writer yet and the
  // conversion finds a reader. Nothing is read until the loop is over, so the whole JPEG has to
  // fit in the pipe's buffer.
  const int reader = ::open(path("pipe.jpg").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  fs::create_symlink("/dev/null", path("null.jpg"));
  for (const char* dest : {"pipe", "null"}) {
    SCOPED_TRACE(dest);
    pickSource(write24("src.bmp", 90, 70));  // a new pick clears the line
    ASSERT_EQ(state().resultLine, "");
    pickDest(path(dest));
    convertAndDismiss();
    EXPECT_EQ(state().resultLine, want);
  }
  // One byte more than expected leaves room for a surplus byte to be noticed.
  std::vector<char> got(bytes + 1);
  EXPECT_EQ(::read(reader, got.data(), got.size()), static_cast<ssize_t>(bytes));
  ::close(reader);
  // The bytes went through the link to the device; replacing the destination by a new file would
  // have removed the link.
  EXPECT_TRUE(fs::is_symlink(path("null.jpg")));
}

TEST_F(MainWindowControllerTest, FailedConversionLeavesTheCommandDisabledUntilTheNextPick) {
  const std::string source = write24("src.bmp");
  pickSource(source);
  pickDest(path("result"));
  convertAndDismiss();
  const std::string resultBefore = state().resultLine;
  ASSERT_FALSE(resultBefore.empty());
  // Without the first run's output, the later check for an absent file speaks for the failed run
  // alone.
  fs::remove(path("result") + ".jpg");
  fs::remove(source);  // deleted between the pick and the conversion
  EXPECT_THROW(convert(), EFOpenError);
  EXPECT_FALSE(state().convertEnabled);
  EXPECT_EQ(state().resultLine, resultBefore);
  EXPECT_FALSE(state().completionDue);
  EXPECT_FALSE(fs::exists(path("result") + ".jpg"));
  pickDest(path("result"));  // even a cancelled pick runs the enable rule
  // The source file is still missing here: the enable rule goes by the picks made, not by whether
  // the files exist.
  EXPECT_TRUE(state().convertEnabled);
}

TEST_F(MainWindowControllerTest, BeginningAConversionLocksTheWindowAndSaysWhatToConvert) {
  pickSource(write8("p8.bmp"));
  pickDest(path("out"));
  controller_.setQuality(60);
  checkGrayscale(true);
  const ConversionRequest request = controller_.beginConversion();
  EXPECT_EQ(request.source, path("p8.bmp"));
  EXPECT_EQ(request.dest, path("out") + ".jpg");
  EXPECT_EQ(request.options.reduction, Reduction::Bit8) << "the grayscale coupling of the palette source";
  EXPECT_TRUE(request.options.grayscale);
  EXPECT_EQ(request.options.quality, 60);
  EXPECT_FALSE(request.options.coupleReductionToSource) << "the window's choice stands as made";
  EXPECT_TRUE(state().converting);
  EXPECT_FALSE(state().convertEnabled);
  EXPECT_FALSE(fs::exists(request.dest)) << "the caller converts, not the first step";
  EXPECT_FALSE(state().completionDue);

  // While it runs, no other handler changes the state, and no second run starts.
  const MainWindowState running = state();
  const std::string other = write24("other.bmp");
  // The values differ from the current ones, such as quality 5 against 60 and Bit1 against Bit8,
  // so a handler that got through would change the compared state.
  const std::pair<const char*, std::function<void()>> handlers[] = {
      {"source pick", [&] { pickSource(other); }},
      {"destination pick", [&] { pickDest(path("elsewhere")); }},
      {"quality", [&] { controller_.setQuality(5); }},
      {"grayscale", [&] { checkGrayscale(false); }},
      {"reduction", [&] { controller_.setReduction(Reduction::Bit1); }},
  };
  for (const auto& [what, handler] : handlers) {
    handler();
    EXPECT_EQ(state(), running) << what;
  }
  EXPECT_THROW(controller_.beginConversion(), std::logic_error);
  EXPECT_EQ(state(), running);
}

TEST_F(MainWindowControllerTest, EachEndOfARunSetsTheStateItsOwnWay) {
  struct Case {
    const char* what;
    // Null means that the run ended without an error.
    std::exception_ptr outcome;
    bool written;   // the run wrote the destination: a new result line and the completion box
    bool enabled;   // the button afterwards (after a written file: once the box is dismissed)
    bool rethrown;  // the error reaches the caller
  };
  const Case cases[] = {
      {"written", nullptr, true, true, false},
      {"stopped", std::make_exception_ptr(Cancelled()), false, true, false},
      {"failed", std::make_exception_ptr(EWriteError()), false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Picks both files again, which also makes the button usable whatever the previous case left.
    convertOnce();  // an earlier result line (at quality 100) to keep or replace
    controller_.setQuality(50);
    const ConversionRequest request = controller_.beginConversion();
    const std::string resultBefore = state().resultLine;
    ASSERT_FALSE(resultBefore.empty());
    // Removes the file convertOnce wrote, so that its presence at the end tells whether this case
    // wrote one.
    fs::remove(request.dest);
    // The outcome is put together by hand to reach each ending without provoking it: the error, if
    // any, and the byte count, which comes from a real conversion only in the written case.
    const ConversionOutcome outcome{c.outcome,
                                    c.written ? convertBitmapToJpeg(request.source, request.dest, request.options) : 0};
    if (c.rethrown) {
      EXPECT_THROW(controller_.finishConversion(outcome), EWriteError);
    } else {
      controller_.finishConversion(outcome);
    }
    EXPECT_FALSE(state().converting);
    EXPECT_EQ(state().completionDue, c.written);
    if (c.written) {
      EXPECT_EQ(state().resultLine, texts::resultLine(static_cast<std::int64_t>(fs::file_size(request.dest)), 50));
      EXPECT_FALSE(state().convertEnabled) << "behind the completion box";
      controller_.dismissCompletion();
    } else {
      EXPECT_EQ(state().resultLine, resultBefore);
    }
    EXPECT_EQ(state().convertEnabled, c.enabled);
    EXPECT_EQ(fs::exists(request.dest), c.written);
  }
  // The last case ended with a rethrown error, so this also shows that a failed run counts as
  // finished.
  EXPECT_THROW(controller_.finishConversion({}), std::logic_error) << "no run to finish";
}

TEST_F(MainWindowControllerTest, StoppedRunLeavesTheExistingDestinationAndTheResultLine) {
  pickSource(write24("tall.bmp", 5, 64));
  pickDest(path("kept"));
  convertAndDismiss();
  const std::string resultBefore = state().resultLine;
  ASSERT_FALSE(resultBefore.empty());
  // Puts a recognisable text in place of the JPEG, so that any write by the stopped run would be
  // seen.
  std::ofstream(path("kept.jpg"), std::ios::binary) << "an earlier file";

  std::stop_source stop;
  std::int64_t lastDone = 0, total = 0;
  // Runs during the conversion and asks for the stop at row 10 of 64. A later call would raise
  // lastDone, so its final value shows that no further row was reported.
  RowProgress progress{stop.get_token(), [&](std::int64_t done, std::int64_t all) {
                         lastDone = done;
                         total = all;
                         if (done == 10) stop.request_stop();
                       }};
  // No exception is expected here: finishConversion takes a cancelled run as a normal ending and
  // does not rethrow it.
  convert(&progress);
  EXPECT_EQ(lastDone, 10) << "stopped between rows";
  EXPECT_EQ(total, 64);
  EXPECT_FALSE(state().converting);
  EXPECT_TRUE(state().convertEnabled) << "a stop is no failure";
  EXPECT_EQ(state().resultLine, resultBefore);
  EXPECT_FALSE(state().completionDue);
  std::ifstream kept(path("kept.jpg"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "an earlier file");
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir_)) files.push_back(entry.path().filename().string());
  // Directory iteration has no set order, so the names are sorted before they are compared.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"kept.jpg", "tall.bmp"})) << "no temporary file";
}

TEST(ResultLine, ShowsKilobytesRoundedDownAndTheQuality) {
  using texts::resultLine;
  // 10 * 1024 + 1023 is 11263 bytes, one short of 11KB, and is still shown as 10KB.
  EXPECT_EQ(resultLine(10 * 1024 + 1023, 75), "(直前変換後のサイズ：10KB／圧縮率：75)");
  EXPECT_EQ(resultLine(1023, 1), "(直前変換後のサイズ：0KB／圧縮率：1)");
  EXPECT_EQ(resultLine(0, 100), "(直前変換後のサイズ：0KB／圧縮率：100)");
}

}  // namespace
}  // namespace kastelmo
