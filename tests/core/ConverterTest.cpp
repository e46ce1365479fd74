/*
 * Plays a user's session on the main window without a window or real dialogs. A test scripts what
 * the next dialog run returns, calls the click handler of the control, and then reads the window's
 * state, where the handler leaves its texts, flags and enabled controls. Bitmaps are written to a
 * folder per test and really read and converted, so errors come from real files. The creation
 * handler has to run before the clicks, and the remembered dialog names carry over from one click
 * to the next.
 */
#include "core/Converter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/Errors.h"
#include "core/Conversion.h"
#include "support/BmpBuilder.h"

namespace kastelmo {
namespace {

namespace fs = std::filesystem;
using test::BmpBuilder;
using test::Rgb;

// Dialogs that return scripted names: each entry is what the dialog's
// remembered name becomes when that run ends (nullopt: Cancel, keep it).
class FakeDialogs : public Dialogs {
 public:
  // The scripted runs are used up from the front, one per dialog opened.
  std::vector<std::optional<std::string>> sourceRuns, destRuns;
  std::string sourceName, destName;
  std::vector<std::string> completions;

  std::string executeSourceDialog() override { return run(sourceRuns, sourceName); }
  std::string executeDestDialog() override { return run(destRuns, destName); }
  void showCompletionBox(const std::string& text) override { completions.push_back(text); }

 private:
  static std::string run(std::vector<std::optional<std::string>>& runs, std::string& remembered) {
    // An unexpected dialog fails the test through this exception instead of quietly returning the
    // remembered name.
    if (runs.empty()) throw std::logic_error("dialog opened more often than the test expected");
    // This asks whether the entry holds a name at all. A cancelled run leaves the remembered name
    // alone and returns it again, so the handler gets the same answer as from a fresh pick of that
    // file; before the first pick that is an empty string.
    if (runs.front()) remembered = *runs.front();
    runs.erase(runs.begin());
    return remembered;
  }
};

class ConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(KASTELMO_TEST_TMP) / ("core-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    converter_.FormCreate();
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // The folder must exist already, so names are given without subfolders.
  std::string write24(const std::string& name, int width = 3, int height = 2) {
    test::bmp24(width, height, [](int x, int y) { return Rgb{static_cast<std::uint8_t>(40 * x), static_cast<std::uint8_t>(90 * y), 7}; })
        .writeTo(path(name));
    return path(name);
  }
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
  std::string writeBytes(const std::string& name, const std::string& bytes) {
    std::ofstream(path(name), std::ios::binary) << bytes;
    return path(name);
  }

  // Scripts one run and clicks at once, so the queue is empty again afterwards. An exception from
  // the handler passes through to the test.
  void pickSource(std::optional<std::string> name) {
    dialogs_.sourceRuns.push_back(std::move(name));
    converter_.Button1Click();
  }
  void pickDest(std::optional<std::string> name) {
    dialogs_.destRuns.push_back(std::move(name));
    converter_.Button2Click();
  }
  void checkGrayscale(bool on) {
    // A real check box has already changed when its click handler runs, so the state is set first
    // and the handler reads the new value.
    converter_.state().chkGrayScaleChecked = on;
    converter_.chkGrayScaleClick();
  }
  const WindowState& state() const { return converter_.state(); }

  fs::path dir_;
  FakeDialogs dialogs_;
  // Built from dialogs_, so it has to be declared after it: members are initialised in the order
  // of their declaration and destroyed in reverse.
  Converter converter_{dialogs_};
};

TEST_F(ConverterTest, WindowCreationSetsTheInitialState) {
  WindowState expected;
  expected.RadioGroup1ItemIndex = 0;
  EXPECT_EQ(state(), expected);
  EXPECT_EQ(state().Edit1Text, "変換するビットマップファイルを選択してください");
  EXPECT_EQ(state().Edit2Text, "変換先のファイル名を選択してください");
  EXPECT_EQ(state().Label5Caption, "100");
  EXPECT_EQ(state().ScrollBar1Position, 100);
  EXPECT_FALSE(state().cmdConvertEnabled);
  EXPECT_TRUE(state().Label1Caption.empty());
  EXPECT_TRUE(state().Label6Caption.empty());
}

TEST_F(ConverterTest, ConvertIsEnabledOnlyOnceBothPicksAreDoneInEitherOrder) {
  const std::string source = write24("a.bmp");
  // Cancel on first use changes nothing but re-runs the enable rule.
  pickSource(std::nullopt);
  // The whole state is compared with a fresh one, so any other field that a cancelled pick changed
  // would show up too.
  WindowState untouched;
  untouched.RadioGroup1ItemIndex = 0;
  EXPECT_EQ(state(), untouched);
  pickDest(std::nullopt);
  EXPECT_EQ(state(), untouched);

  pickDest(path("out"));
  EXPECT_TRUE(state().DestSelected);
  EXPECT_FALSE(state().cmdConvertEnabled) << "a destination alone";
  pickSource(source);
  EXPECT_TRUE(state().cmdConvertEnabled);

  // A second converter tries the other order, source first. It needs its own creation call, as
  // SetUp() made that for converter_ alone. Its state is new, while the scripted dialogs are
  // shared and still remember the names picked above.
  Converter other(dialogs_);
  other.FormCreate();
  dialogs_.sourceRuns.push_back(source);
  other.Button1Click();
  EXPECT_FALSE(other.state().cmdConvertEnabled) << "a source alone";
  dialogs_.destRuns.push_back(path("x"));
  other.Button2Click();
  EXPECT_TRUE(other.state().cmdConvertEnabled);
}

TEST_F(ConverterTest, SourcePickShowsTheCategoryAndSizeAndSetsTheFlags) {
  struct Case {
    std::string file;
    std::string line;
    bool lowBit;
  };
  const std::string file24 = write24("p24.bmp");
  const std::string file8 = write8("p8.bmp");
  const std::string empty = writeBytes("empty.bmp", "");
  // The order of the rows matters. The flag goes from true to false and back, and the last row
  // expects true merely because the 8-bit pick comes right before it. The 8-bit file reaches 1KB
  // through its palette of 256 * 4 = 1024 bytes, while the 24-bit one stays below 1024 bytes.
  const Case cases[] = {
      {file8, "8 ビットのビットマップファイルです(1KB)", true},
      {file24, "24 ビットのビットマップファイルです(0KB)", false},
      {file8, "8 ビットのビットマップファイルです(1KB)", true},
      // The empty picture is device-dependent: "?? Bit" and the flag kept (true from the 8-bit pick).
      {empty, "?? Bit  のビットマップファイルです(0KB)", true},
  };
  for (const auto& c : cases) {
    pickSource(c.file);
    EXPECT_EQ(state().Edit1Text, c.file);
    EXPECT_EQ(state().Label1Caption, c.line) << c.file;
    EXPECT_EQ(state().LowBitSource, c.lowBit) << c.file;
    EXPECT_TRUE(state().SourceSelected);
  }
}

TEST_F(ConverterTest, FailedReadKeepsTheEarlierInspectionButShowsTheNewPath) {
  const std::string good = write8("good.bmp");
  const std::string text = writeBytes("notes.bmp", "this is not a bitmap, just text");
  pickSource(good);
  pickDest(path("out"));
  // The result line is filled by hand, so that its clearing by the next pick can be seen.
  converter_.state().Label6Caption = "(直前変換後のサイズ：1KB／圧縮率：100)";
  const WindowState before = state();

  dialogs_.sourceRuns.push_back(text);
  try {
    converter_.Button1Click();
    FAIL() << "a text file was read as a bitmap";
  } catch (const Error& e) {
    EXPECT_STREQ(e.kind(), "EInvalidGraphic");
    EXPECT_STREQ(e.what(), "ビットマップイメージが不正です");
  }
  // The handler shows the path and clears the old result before it reads the file. What follows
  // from reading comes later, so after an error the size line, the flags and the enabled command
  // are still those of good.bmp.
  EXPECT_EQ(state().Edit1Text, text);
  EXPECT_EQ(state().Label6Caption, "");
  EXPECT_EQ(state().Label1Caption, before.Label1Caption);
  EXPECT_EQ(state().SourceSelected, before.SourceSelected);
  EXPECT_EQ(state().LowBitSource, before.LowBitSource);
  EXPECT_EQ(state().cmdConvertEnabled, before.cmdConvertEnabled);

  // A missing file fails on opening, with the path as picked.
  dialogs_.sourceRuns.push_back(path("gone.bmp"));
  try {
    converter_.Button1Click();
    FAIL() << "a missing file was read";
  } catch (const Error& e) {
    EXPECT_STREQ(e.kind(), "EFOpenError");
    EXPECT_EQ(std::string(e.what()), "ファイル " + path("gone.bmp") + " は開けません");
  }
}

TEST_F(ConverterTest, CancelAfterAPickInspectsTheRememberedFileAgain) {
  const std::string source = write24("again.bmp");
  pickSource(source);
  converter_.state().Label6Caption = "old result";
  // With a wrong text put in by hand, the correct line below proves that the file was read again
  // and not just left displayed.
  converter_.state().Label1Caption = "stale";
  pickSource(std::nullopt);
  EXPECT_EQ(state().Label6Caption, "");
  EXPECT_EQ(state().Label1Caption, "24 ビットのビットマップファイルです(0KB)");
}

TEST_F(ConverterTest, DestinationAlwaysGetsOneJpgSuffixAppended) {
  pickDest(path("photo"));
  EXPECT_EQ(state().Edit2Text, path("photo") + ".jpg");
  converter_.state().Label6Caption = "old result";
  pickDest(path("chosen.jpg"));
  EXPECT_EQ(state().Edit2Text, path("chosen.jpg") + ".jpg") << "a second extension";
  EXPECT_EQ(state().Label6Caption, "");
  // Cancel repeats the remembered name, which is kept without the suffix.
  converter_.state().Label6Caption = "old result";
  pickDest(std::nullopt);
  // The dialog remembers "chosen.jpg" without the suffix added by the window. Cancel therefore
  // leads to the same name again, not to a third extension.
  EXPECT_EQ(state().Edit2Text, path("chosen.jpg") + ".jpg");
  EXPECT_EQ(dialogs_.destName, path("chosen.jpg"));
  EXPECT_EQ(state().Label6Caption, "");
}

TEST_F(ConverterTest, GrayscaleForcesTheReductionFromThePaletteFlagAtTheMomentOfTheClick) {
  checkGrayscale(true);
  EXPECT_EQ(state().RadioGroup1ItemIndex, 6) << "no source yet: the flag starts false";
  EXPECT_FALSE(state().RadioGroup1Enabled);
  checkGrayscale(false);
  EXPECT_EQ(state().RadioGroup1ItemIndex, 0);
  EXPECT_TRUE(state().RadioGroup1Enabled);

  pickSource(write8("p8.bmp"));
  checkGrayscale(true);
  // The 8-bit pick has set the flag, so the forced choice is 3 instead of 6. It is worked out at
  // the click and not at a pick, which is why the 24-bit source below changes it to 6 only after
  // unchecking and checking again.
  EXPECT_EQ(state().RadioGroup1ItemIndex, 3);
  // Another source while checked leaves the forced choice alone.
  pickSource(write24("p24.bmp"));
  EXPECT_EQ(state().RadioGroup1ItemIndex, 3);
  EXPECT_FALSE(state().RadioGroup1Enabled);
  checkGrayscale(false);
  checkGrayscale(true);
  EXPECT_EQ(state().RadioGroup1ItemIndex, 6);
  checkGrayscale(false);

  // A source in no palette category keeps the earlier classification.
  pickSource(write8("p8b.bmp"));
  pickSource(writeBytes("empty.bmp", ""));
  checkGrayscale(true);
  EXPECT_EQ(state().RadioGroup1ItemIndex, 3);
  checkGrayscale(false);

  // Unchecking always returns to "なし", whatever was chosen before checking.
  converter_.state().RadioGroup1ItemIndex = 2;
  checkGrayscale(true);
  checkGrayscale(false);
  EXPECT_EQ(state().RadioGroup1ItemIndex, 0);
}

TEST_F(ConverterTest, QualityLabelShowsTheClampedPosition) {
  // The range is 1 to 100: 0 and -7 end at 1, and 101 ends at 100. Label and position must agree,
  // so the clamped value has to be stored and not just displayed.
  const std::pair<int, std::string> cases[] = {{100, "100"}, {99, "99"}, {5, "5"}, {1, "1"}, {0, "1"}, {-7, "1"}, {101, "100"}, {42, "42"}};
  for (const auto& [position, label] : cases) {
    converter_.ScrollBar1Scroll(position);
    EXPECT_EQ(state().Label5Caption, label);
    EXPECT_EQ(std::to_string(state().ScrollBar1Position), label);
  }
}

TEST_F(ConverterTest, ConversionWritesTheFileReportsItAndReenablesTheCommand) {
  pickSource(write24("src.bmp", 17, 13));
  pickDest(path("result"));
  converter_.ScrollBar1Scroll(75);
  converter_.cmdConvertClick();
  const std::string written = path("result") + ".jpg";
  ASSERT_TRUE(fs::exists(written));
  const auto bytes = fs::file_size(written);
  EXPECT_GT(bytes, 100u);
  // The size comes from the file as written, in whole kilobytes rounded down, next to the quality
  // set by the scroll bar.
  EXPECT_EQ(state().Label6Caption, "(直前変換後のサイズ：" + std::to_string(bytes / 1024) + "KB／圧縮率：75)");
  EXPECT_EQ(dialogs_.completions, std::vector<std::string>{"変換が完了しました"});
  EXPECT_TRUE(state().cmdConvertEnabled);

  // Again over the existing file: replaced, and the box is shown again.
  converter_.cmdConvertClick();
  EXPECT_EQ(dialogs_.completions.size(), 2u);
}

TEST_F(ConverterTest, FailedConversionLeavesTheCommandDisabledUntilTheNextPick) {
  const std::string source = write24("src.bmp");
  pickSource(source);
  pickDest(path("result"));
  converter_.state().Label6Caption = "(直前変換後のサイズ：3KB／圧縮率：100)";
  fs::remove(source);  // deleted between the pick and the conversion
  // The conversion reads the source again and does not rely on what the pick found. The error
  // leaves before the result line, the completion box and the enabling of the command are reached.
  EXPECT_THROW(converter_.cmdConvertClick(), EFOpenError);
  EXPECT_FALSE(state().cmdConvertEnabled);
  EXPECT_EQ(state().Label6Caption, "(直前変換後のサイズ：3KB／圧縮率：100)");
  EXPECT_TRUE(dialogs_.completions.empty());
  EXPECT_FALSE(fs::exists(path("result") + ".jpg"));
  pickDest(std::nullopt);  // even a cancelled pick runs the enable rule
  // The rule goes by the two picks made and does not look at the disk, so the command is enabled
  // although the source is gone.
  EXPECT_TRUE(state().cmdConvertEnabled);
}

TEST(ResultLine, ShowsKilobytesRoundedDownAndTheQuality) {
  // 10 * 1024 + 1023 = 11263 bytes is one short of 11KB and shows as 10; likewise 1023 bytes show
  // as 0.
  EXPECT_EQ(resultLine(10 * 1024 + 1023, 75), "(直前変換後のサイズ：10KB／圧縮率：75)");
  EXPECT_EQ(resultLine(1023, 1), "(直前変換後のサイズ：0KB／圧縮率：1)");
  EXPECT_EQ(resultLine(0, 100), "(直前変換後のサイズ：0KB／圧縮率：100)");
}

}  // namespace
}  // namespace kastelmo
