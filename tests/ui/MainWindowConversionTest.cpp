// A conversion from the main window runs off the window's thread: the
// controls are locked while it runs, a long one shows the progress box, whose
// cancel button stops it with nothing written, and closing the window stops
// it too. The usual picture's run (result line, completion box, focus) is in
// MainWindowHandlersTest.

#include <gtest/gtest.h>

#include <QDropEvent>
#include <QMimeData>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "ui/MainWindow.h"

namespace kastelmo::test {
namespace {

namespace fs = std::filesystem;

constexpr int kHugeWidth = 60000;
constexpr int kHugeHeight = 60000;

// A 60000 x 60000 24-bit bitmap of 54 bytes: the rows its data lack are
// black. Encoding its 10.8 GB of pixels takes half a minute or more; reading
// it, nothing. The tests stop it long before.
std::string writeHugeSparseBitmap(const std::string& path) {
  BmpBuilder b;
  b.width = kHugeWidth;
  b.height = kHugeHeight;
  b.bitCount = 24;
  b.writeTo(path);
  return path;
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ConversionRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratchDir();
    ASSERT_TRUE(showActive(form));
  }

  // Picks |source| and the destination dir/out (written as dir/out.jpg).
  void pick(const std::string& source) {
    dialogs.sourceName = source;
    dialogs.destName = dir + "/out";
    QTest::mouseClick(controlsOf(form).chooseSourceButton, Qt::LeftButton);
    QTest::mouseClick(controlsOf(form).chooseDestButton, Qt::LeftButton);
    ASSERT_TRUE(controlsOf(form).convertButton->isEnabled());
  }

  // The window's controls that take input, each of which a run locks.
  std::vector<QWidget*> inputControls() {
    const MainWindowControls c = controlsOf(form);
    std::vector<QWidget*> controls{c.sourcePathEdit,   c.destPathEdit,   c.chooseSourceButton,
                                   c.chooseDestButton, c.convertButton,  c.qualityBar,
                                   c.grayscaleCheck,   c.reductionGroup, c.aboutButton};
    for (int i = 0; i < c.reductionGroup->count(); ++i) controls.push_back(c.reductionGroup->button(i));
    return controls;
  }

  QProgressDialog* waitForProgressBox() {
    QProgressDialog* box = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
          box = qobject_cast<QProgressDialog*>(form.progressBox());
          return box && box->isVisible();
        },
        10000);
    if (!shown) ADD_FAILURE() << "no progress box while a long conversion runs";
    return shown ? box : nullptr;
  }

  std::string dir;
  FakeDialogs dialogs;
  MainWindow form{dialogs};
};

TEST_F(ConversionRunTest, ALongRunLocksTheWindowAndCancelLeavesTheEarlierFileAndResult) {
  // A finished run first, of a small picture under the same name, so that
  // there is a destination and a result line that the cancelled run must keep.
  const std::string source = dir + "/huge.bmp";
  write24BitBitmap(source, 40, 30);
  pick(source);
  QTest::mouseClick(controlsOf(form).convertButton, Qt::LeftButton);
  ASSERT_TRUE(waitForConversion(form));
  ASSERT_EQ(dialogs.completions.size(), 1u);
  const std::string dest = dir + "/out.jpg";
  const std::string earlierJpeg = contents(dest);
  const QString earlierResult = controlsOf(form).resultLabel->text();
  ASSERT_FALSE(earlierResult.isEmpty());
  writeHugeSparseBitmap(source);

  QTest::mouseClick(controlsOf(form).convertButton, Qt::LeftButton);
  ASSERT_TRUE(form.isConverting());
  for (QWidget* control : inputControls()) {
    EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString() << " "
                                       << control->accessibleName().toStdString();
  }
  EXPECT_EQ(form.focusWidget(), &form) << "no locked control keeps the focus";
  // Nothing the user does reaches a handler: clicks, keys, a dropped file.
  QTest::mouseClick(controlsOf(form).chooseSourceButton, Qt::LeftButton);
  QTest::mouseClick(controlsOf(form).convertButton, Qt::LeftButton);
  QTest::keyClick(controlsOf(form).qualityBar, Qt::Key_Home);
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(write8BitBitmap(dir + "/other.bmp")))});
  QDropEvent drop(QPointF(200, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&form, &drop);
  EXPECT_EQ(dialogs.sourceRuns, 1);
  EXPECT_EQ(form.state().quality, 100);
  EXPECT_EQ(form.state().sourcePath, source);

  QProgressDialog* box = waitForProgressBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowTitle(), u8("変換中..."));
  EXPECT_EQ(box->labelText(), u8("JPEG ファイルに変換しています..."));
  EXPECT_FALSE(box->isModal()) << "the window's close button stays usable";
  auto* bar = box->findChild<QProgressBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return bar->maximum() == kHugeHeight && bar->value() > 0; }, 10000))
      << "rows done of " << bar->maximum() << ": " << bar->value();
  auto* cancel = box->findChild<QPushButton*>();
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->text(), u8("キャンセル"));
  QTest::mouseClick(cancel, Qt::LeftButton);
  ASSERT_TRUE(waitForConversion(form, 10000));

  EXPECT_EQ(dialogs.completions.size(), 1u) << "no completion box for a cancelled run";
  EXPECT_EQ(controlsOf(form).resultLabel->text(), earlierResult);
  EXPECT_EQ(contents(dest), earlierJpeg) << "the destination is as the earlier run left it";
  EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"huge.bmp", "other.bmp", "out.jpg"})) << "no temporary file";
  EXPECT_EQ(form.progressBox(), nullptr);
  for (QWidget* control : inputControls()) {
    EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
  }
  EXPECT_EQ(form.focusWidget(), &form);
  EXPECT_FALSE(form.state().converting);
}

TEST_F(ConversionRunTest, ClosingTheWindowStopsTheRunAndWritesNothing) {
  pick(writeHugeSparseBitmap(dir + "/huge.bmp"));
  QTest::mouseClick(controlsOf(form).convertButton, Qt::LeftButton);
  ASSERT_NE(waitForProgressBox(), nullptr);
  ASSERT_TRUE(form.isConverting());
  EXPECT_TRUE(form.close());
  EXPECT_FALSE(form.isConverting()) << "stopped and waited for";
  EXPECT_FALSE(form.state().converting);
  QTest::qWait(100);  // an outcome posted by the worker would arrive now
  EXPECT_TRUE(dialogs.completions.empty());
  EXPECT_EQ(filesIn(dir), std::vector<std::string>{"huge.bmp"});
}

TEST_F(ConversionRunTest, AnErrorOnTheWorkerShowsTheErrorBoxAndTheStateOfAFailedRun) {
  // The source goes after the pick: the worker fails to open it.
  const std::string source = write24BitBitmap(dir + "/gone.bmp");
  pick(source);
  fs::remove(source);
  BoxSeen box;
  bool lockedBehind = false;
  closeNextBox(box, [&] { lockedBehind = !controlsOf(form).convertButton->isEnabled(); });
  QTest::mouseClick(controlsOf(form).convertButton, Qt::LeftButton);
  ASSERT_TRUE(waitForConversion(form));
  ASSERT_TRUE(box.seen);
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.text.toStdString(), "ファイル " + source + " は開けません.");
  EXPECT_EQ(box.owner, &form);
  EXPECT_TRUE(lockedBehind);
  EXPECT_TRUE(dialogs.completions.empty());
  // As after a failed run: only the convert button stays disabled.
  EXPECT_FALSE(controlsOf(form).convertButton->isEnabled());
  EXPECT_TRUE(controlsOf(form).chooseSourceButton->isEnabled());
  EXPECT_TRUE(controlsOf(form).qualityBar->isEnabled());
  EXPECT_EQ(filesIn(dir), std::vector<std::string>{});
}

}  // namespace
}  // namespace kastelmo::test
