// The batch window through real input: opened by a drop of several files or
// a folder on the main window, its list read as it comes, the main window's
// settings, an existing JPEG skipped or replaced, the stop, the summary, the
// keys, and both windows answering while a batch runs.

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QFileDialog>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "UiTestSupport.h"
#include "core/Conversion.h"
#include "support/SlowBitmap.h"
#include "ui/BatchWindow.h"
#include "ui/MainWindow.h"

namespace kastelmo::test {
namespace {

namespace fs = std::filesystem;
using batch::BatchPhase;

// Binary mode keeps the bytes as they are on disk, which the byte-for-byte JPEG comparisons need.
// A file that cannot be opened gives an empty string, not an error.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Direct entries only, subfolders included by name. directory_iterator gives no fixed order, so
// the names are sorted to let tests compare against a literal list. A folder that does not exist
// throws.
std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Records the addresses QDesktopServices is asked to open.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  // In the order of the requests. While the recorder is the handler, the requests end here and no
  // file manager starts.
  QList<QUrl> opened;
 public slots:
  // Qt finds this slot by the name "open" given to setUrlHandler, so renaming it means changing
  // that string too. Being a slot in a .cpp file, it also needs the .moc include at the end.
  void open(const QUrl& url) { opened << url; }
};

// The batch window's controls, found by their object names.
struct BatchControls {
  // The lookups happen once, here. The pointers belong to the window, so a BatchControls must not
  // be used after its window is deleted. Texts and states read through them are current, so one
  // object serves before, during and after a run.
  explicit BatchControls(const QWidget& w)
      : sourcesCaption(childNamed<QLabel>(w, "sourcesCaption")),
        sourceList(childNamed<QTreeWidget>(w, "sourceList")),
        subfoldersCheck(childNamed<QCheckBox>(w, "subfoldersCheck")),
        besideSourceRadio(childNamed<QRadioButton>(w, "besideSourceRadio")),
        intoFolderRadio(childNamed<QRadioButton>(w, "intoFolderRadio")),
        folderEdit(childNamed<QLineEdit>(w, "folderEdit")),
        chooseFolderButton(childNamed<QPushButton>(w, "chooseFolderButton")),
        skipRadio(childNamed<QRadioButton>(w, "skipRadio")),
        replaceRadio(childNamed<QRadioButton>(w, "replaceRadio")),
        settingsLabel(childNamed<QLabel>(w, "settingsLabel")),
        progressBar(childNamed<QProgressBar>(w, "progressBar")),
        progressLabel(childNamed<QLabel>(w, "progressLabel")),
        summaryLabel(childNamed<QLabel>(w, "summaryLabel")),
        failuresEdit(childNamed<QPlainTextEdit>(w, "failuresEdit")),
        startButton(childNamed<QPushButton>(w, "startButton")),
        stopButton(childNamed<QPushButton>(w, "stopButton")),
        openFolderButton(childNamed<QPushButton>(w, "openFolderButton")),
        closeButton(childNamed<QPushButton>(w, "closeButton")) {}

  QLabel* sourcesCaption;
  // Column 0 is the source path, 1 its information or why it cannot be read, 2 the outcome, which
  // is empty until a run reaches the file.
  QTreeWidget* sourceList;
  QCheckBox* subfoldersCheck;
  QRadioButton* besideSourceRadio;
  QRadioButton* intoFolderRadio;
  QLineEdit* folderEdit;
  QPushButton* chooseFolderButton;
  QRadioButton* skipRadio;
  QRadioButton* replaceRadio;
  // Shows the settings the batch took over at the drop, not the main window's present ones.
  QLabel* settingsLabel;
  QProgressBar* progressBar;
  QLabel* progressLabel;
  QLabel* summaryLabel;
  // Starts each tested failure with the source path, a colon and a space; shown once a run has had
  // failures.
  QPlainTextEdit* failuresEdit;
  QPushButton* startButton;
  QPushButton* stopButton;
  QPushButton* openFolderButton;
  QPushButton* closeButton;
};

// The usual course of a test: write() makes sources below dir, drop() hands them to the main
// window, readWindow() waits for the list, then clicks and keys go through BatchControls and
// rows() reads the result. GoogleTest builds a new fixture for each test, so no window or setting
// carries over.
class BatchWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratchDir();
    // A fatal failure here skips the test body, whose clicks, keys and drops need the main window
    // on screen.
    ASSERT_TRUE(showActive(form));
  }
  // Runs before the fixture's members are destroyed, so the batch windows go while the main window
  // and the dialogs still exist. findChildren returns a list of its own, so windows leaving their
  // parent during the deletion do not disturb the loop.
  void TearDown() override {
    // Each window stops its run and waits as it goes.
    qDeleteAll(form.findChildren<BatchWindow*>(Qt::FindDirectChildrenOnly));
  }

  // |name| is relative to dir and may contain folders, which are made as needed. The returned full
  // path has the same form as column 0 of the list, so tests compare the two directly.
  std::string write(const std::string& name, int width = 8, int height = 4) {
    fs::create_directories(fs::path(dir + "/" + name).parent_path());
    return write24BitBitmap(dir + "/" + name, width, height);
  }

  // Drops |paths| on the main window, as a file manager would; whether it took them.
  bool drop(const std::vector<std::string>& paths) {
    QList<QUrl> urls;
    for (const auto& path : paths) urls << QUrl::fromLocalFile(QString::fromStdString(path));
    // Lives on the stack, which is enough because sendEvent delivers before it returns; both
    // events point to it.
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(200, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    // Events sent by hand skip Qt's own rule that a refused drag is never dropped, so it is
    // applied here.
    if (!enter.isAccepted()) return false;
    QDropEvent event(QPointF(200, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &event);
    // Tells only that the drop was taken. Reading the files goes on afterwards in the event loop,
    // so tests wait before looking at results.
    return event.isAccepted();
  }

  // A check box or radio button takes a click on its box or text, not on
  // the empty rest of its row.
  static void clickBox(QAbstractButton* box) {
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
  }

  // Qt keeps children in the order they were added, so the newest window is the last one.
  QList<BatchWindow*> batchWindows() const { return form.findChildren<BatchWindow*>(Qt::FindDirectChildrenOnly); }

  // The one batch window the drops opened, its list read.
  BatchWindow* readWindow() {
    // A null return comes with a recorded failure, so callers check the pointer with ASSERT_TRUE
    // and stop. ASSERT macros cannot be used here because they return no value.
    const auto windows = batchWindows();
    if (windows.size() != 1) {
      ADD_FAILURE() << windows.size() << " batch windows open";
      return nullptr;
    }
    waitUntilReady(windows.first());
    return windows.first();
  }
  static void waitUntilReady(BatchWindow* w) {
    // Ready ends both a reading and a run, so the same wait serves after a drop, a start and a
    // stop. qWaitFor tests the condition first and then keeps the event loop going; the 60 seconds
    // are a limit, not a delay.
    EXPECT_TRUE(QTest::qWaitFor([w] { return w->state().phase == BatchPhase::Ready; }, 60000))
        << "the batch window is still reading or running";
    QTest::qWait(150);  // one more poll: the window shows what the last update took in
  }
  // A copy of the texts as shown at this moment, in the order of the list. Call it again after
  // anything changes, as the wait conditions do on every test of theirs.
  static std::vector<std::array<std::string, 3>> rows(BatchWindow* w) {
    std::vector<std::array<std::string, 3>> out;
    const QTreeWidget* list = BatchControls(*w).sourceList;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = list->topLevelItem(i);
      out.push_back({item->text(0).toStdString(), item->text(1).toStdString(), item->text(2).toStdString()});
    }
    return out;
  }

  std::string dir;
  // Declared before the main window, which is built with it: members are made in this order and
  // destroyed in reverse, so the dialogs outlive the window.
  FakeDialogs dialogs;
  MainWindow form{dialogs};
};

TEST_F(BatchWindowTest, ADropOfFilesAndAFolderOpensTheBatchWindowWithEachSourceAndItsInformation) {
  const std::string a = write("loose/a.bmp", 300, 200);
  const std::string bad = dir + "/loose/notes.bmp";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // drop.
  std::ofstream(bad) << "plain text, not a bitmap, though named like one and long enough for its headers";
  const std::string b = write("album/b.bmp");
  const std::string c = write("album/inner/c.bmp");
  ASSERT_TRUE(drop({a, bad, dir + "/album"}));
  BatchWindow* w = readWindow();
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->isWindow()) << "a window of its own";
  EXPECT_TRUE(w->isVisible());
  EXPECT_FALSE(w->isModal()) << "the main window goes on answering";
  EXPECT_EQ(w->windowTitle(), u8("まとめて変換"));
  EXPECT_FALSE(form.state().sourceChosen) << "nothing was picked as the main window's source";

  using Row = std::array<std::string, 3>;
  // Rows follow the order of the drop, and the folder's files take the folder's place, b.bmp
  // before the one in the subfolder. The size is cut to whole KB: 300 x 200 pixels of 3 bytes plus
  // 54 header bytes are 180054 bytes, 175.8 KB, shown as 175. The 8 x 4 files have 150 bytes and
  // show 0.
  EXPECT_EQ(rows(w), (std::vector<Row>{
                         {a, "24 ビットのビットマップファイルです(175KB)", ""},
                         {bad, "ビットマップイメージが不正です", ""},
                         {b, "24 ビットのビットマップファイルです(0KB)", ""},
                         {c, "24 ビットのビットマップファイルです(0KB)", ""},
                     }));
  const BatchControls controls(*w);
  for (int row = 0; row < 4; ++row) {
    // Compares two truth values, so a red good row fails just as a bad row without red does.
    EXPECT_EQ(controls.sourceList->topLevelItem(row)->foreground(1).color() == QColor(192, 0, 0), row == 1)
        << "only the bad file is marked, in red: row " << row;
  }
  EXPECT_EQ(controls.sourcesCaption->text(), u8("変換するビットマップファイル (4 個のファイル)"));
  EXPECT_TRUE(controls.subfoldersCheck->isChecked());
  EXPECT_TRUE(controls.startButton->isEnabled());

  // Without the subfolders the folder is read again.
  clickBox(controls.subfoldersCheck);
  waitUntilReady(w);
  // Four rows less inner/c.bmp. Fatal because the next line reads index 2.
  ASSERT_EQ(rows(w).size(), 3u);
  EXPECT_EQ(rows(w)[2][0], b);

  // The bad file fails with its reason; the others convert beside their sources.
  QTest::mouseClick(controls.startButton, Qt::LeftButton);
  waitUntilReady(w);
  EXPECT_EQ(rows(w)[1][2], "読み込めないため変換しませんでした");
  // No notes.jpg: a source that cannot be read leaves nothing behind in its folder.
  EXPECT_EQ(filesIn(dir + "/loose"), (std::vector<std::string>{"a.bmp", "a.jpg", "notes.bmp"}));
  EXPECT_TRUE(fs::exists(dir + "/album/b.jpg"));
  EXPECT_FALSE(fs::exists(dir + "/album/inner/c.jpg")) << "the subfolders were left out";
  // The three counts add up to the rows left in the list: a and b converted, notes.bmp failed.
  EXPECT_EQ(controls.summaryLabel->text(), u8("変換が完了しました　変換 2　スキップ 0　失敗 1"));
}

TEST_F(BatchWindowTest, OneFileStillPicksTheSourceAndOneFolderOpensTheBatchWindow) {
  const std::string a = write("in/a.bmp");
  ASSERT_TRUE(drop({a}));
  // The file is read once the drop has ended.
  EXPECT_TRUE(QTest::qWaitFor([&] { return controlsOf(form).sourcePathEdit->text().toStdString() == a; }, 5000));
  // Looked at after the path has arrived, when the drop has been dealt with, so a window opened
  // late by it would show.
  EXPECT_TRUE(batchWindows().isEmpty());
  ASSERT_TRUE(drop({dir + "/in"}));
  BatchWindow* w = readWindow();
  ASSERT_TRUE(w);
  EXPECT_EQ(rows(w), (std::vector<std::array<std::string, 3>>{{a, "24 ビットのビットマップファイルです(0KB)", ""}}));
}

TEST_F(BatchWindowTest, TheSettingsAreTheMainWindowsAtTheDropAndGiveTheCommandLinesBytes) {
  // A width of 33 gives rows of 99 bytes, padded to 100 in the file, and neither side is a
  // multiple of 8.
  const std::string a = write("in/a.bmp", 33, 17);
  write8BitBitmap(dir + "/in/b.bmp");
  const MainWindowControls main = controlsOf(form);
  QTest::mouseClick(main.grayscaleCheck, Qt::LeftButton);
  main.qualityBar->setFocus();
  QTest::keyClick(main.qualityBar, Qt::Key_PageUp);
  QTest::keyClick(main.qualityBar, Qt::Key_PageUp);
  // The expected JPEGs below are made with 90, so another value here would make those comparisons
  // pointless.
  ASSERT_EQ(form.state().quality, 90);
  ASSERT_TRUE(drop({dir + "/in"}));
  BatchWindow* w = readWindow();
  ASSERT_TRUE(w);
  const BatchControls controls(*w);
  EXPECT_EQ(controls.settingsLabel->text(), u8("減色：変換元に合わせる　グレースケール：する　圧縮率：90"));

  // Later changes in the main window are not this batch's.
  QTest::keyClick(main.qualityBar, Qt::Key_PageUp);
  QTest::mouseClick(main.grayscaleCheck, Qt::LeftButton);
  EXPECT_EQ(controls.settingsLabel->text(), u8("減色：変換元に合わせる　グレースケール：する　圧縮率：90"));

  // Takes the place of the folder dialog, so the click returns without a modal window. It refers
  // to dir, which outlives the window.
  w->setFolderPicker([&](const std::string&) { return dir + "/out"; });
  QTest::mouseClick(controls.chooseFolderButton, Qt::LeftButton);
  EXPECT_TRUE(controls.intoFolderRadio->isChecked());
  EXPECT_EQ(controls.folderEdit->text().toStdString(), dir + "/out");
  QTest::mouseClick(controls.startButton, Qt::LeftButton);
  waitUntilReady(w);
  ConversionOptions options;
  options.grayscale = true;
  // The counterpart of the first entry in the settings line, which says that the colour reduction
  // follows the source.
  options.coupleReductionToSource = true;
  options.quality = 90;
  for (const char* name : {"a", "b"}) {
    SCOPED_TRACE(name);
    convertBitmapToJpeg(dir + "/in/" + name + ".bmp", dir + "/expected.jpg", options);
    // Below the chosen folder the dropped folder's own name is kept: in/a.bmp becomes
    // out/in/a.jpg.
    EXPECT_EQ(contents(dir + "/out/in/" + name + ".jpg"), contents(dir + "/expected.jpg"));
  }
}

TEST_F(BatchWindowTest, TheFolderButtonAsksWithQtsOwnFolderDialogInJapanese) {
  write("in/a.bmp");
  fs::create_directories(dir + "/chosen folder");
  ASSERT_TRUE(drop({dir + "/in"}));
  BatchWindow* w = readWindow();
  ASSERT_TRUE(w);
  const BatchControls controls(*w);
  QString title;
  // Set up before the click, because the click does not return until the dialog has closed.
  whenModal<QFileDialog>([&](QFileDialog* dialog) {
    title = dialog->windowTitle();
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    // The name Qt gives the line edit in its own file dialog; a native dialog has no such child.
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(edit);
    edit->setText(QString::fromStdString(dir + "/chosen folder"));
    QTest::keyClick(edit, Qt::Key_Return);
  });
  QTest::mouseClick(controls.chooseFolderButton, Qt::LeftButton);
  EXPECT_EQ(title, u8("保存先のフォルダを選択してください"));
  EXPECT_EQ(controls.folderEdit->text().toStdString(), dir + "/chosen folder");
  EXPECT_TRUE(controls.intoFolderRadio->isChecked());

  // Cancel keeps the folder chosen before.
  whenModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
  QTest::mouseClick(controls.chooseFolderButton, Qt::LeftButton);
  EXPECT_EQ(controls.folderEdit->text().toStdString(), dir + "/chosen folder");
}

TEST_F(BatchWindowTest, AnExistingJpegIsSkippedOrReplacedAsTheRadioSays) {
  write("photos/a.bmp");
  write("photos/b.bmp", 3, 3);
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replace" : "skip");
    // Written anew in each pass, because the replace pass must also start from the older file.
    std::ofstream(dir + "/photos/a.jpg") << "an older JPEG";
    // Without b.jpg one file is sure to be converted in both passes. In the first pass there is
    // nothing to remove, which fs::remove reports by returning false.
    fs::remove(dir + "/photos/b.jpg");
    ASSERT_TRUE(drop({dir + "/photos"}));
    BatchWindow* w = readWindow();
    ASSERT_TRUE(w);
    const BatchControls controls(*w);
    EXPECT_TRUE(controls.skipRadio->isChecked()) << "skipping is the choice at first";
    if (replace) clickBox(controls.replaceRadio);
    QTest::mouseClick(controls.startButton, Qt::LeftButton);
    waitUntilReady(w);
    EXPECT_TRUE(fs::exists(dir + "/photos/b.jpg"));
    if (replace) {
      EXPECT_NE(contents(dir + "/photos/a.jpg"), "an older JPEG");
      EXPECT_EQ(controls.summaryLabel->text(), u8("変換が完了しました　変換 2　スキップ 0　失敗 0"));
    } else {
      EXPECT_EQ(contents(dir + "/photos/a.jpg"), "an older JPEG");
      EXPECT_EQ(rows(w)[0][2], "JPEGファイルがあるため変換しませんでした");
      EXPECT_EQ(controls.summaryLabel->text(), u8("変換が完了しました　変換 1　スキップ 1　失敗 0"));
    }
    // An idle window would take the next drop into its own list. Deleting it makes the second pass
    // open a fresh one, with skipping chosen again.
    delete w;
  }
}

TEST_F(BatchWindowTest, AStopInTheMiddleKeepsTheFinishedJpegsAndBothWindowsAnswerMeanwhile) {
  const std::string a = write("in/a.bmp");
  const std::string b = write("in/b.bmp", 5, 5);
  // The slow file keeps the run going long enough to act during it. Its name sorts last, so a and
  // b are finished by then.
  writeSlowBitmap(dir + "/in/c-slow.bmp");
  ASSERT_TRUE(drop({dir + "/in"}));
  BatchWindow* w = readWindow();
  ASSERT_TRUE(w);
  const BatchControls controls(*w);
  // Must be in place before the radio button is clicked, since that click asks for a folder while
  // none is chosen.
  w->setFolderPicker([&](const std::string&) { return dir + "/out"; });
  clickBox(controls.intoFolderRadio);
  EXPECT_EQ(controls.folderEdit->text().toStdString(), dir + "/out") << "choosing the folder asks for one";
  QTest::mouseClick(controls.startButton, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows(w)[2][2] == "変換中..."; }, 20000));
  EXPECT_FALSE(controls.startButton->isEnabled());
  EXPECT_TRUE(controls.stopButton->isEnabled());
  EXPECT_FALSE(controls.subfoldersCheck->isEnabled()) << "the choices hold while it runs";
  // The two small ones are done (the poll shows it at the latest 0.1 s after).
  EXPECT_TRUE(QTest::qWaitFor([&] { return controls.progressLabel->text().startsWith(u8("2 / 3 ファイル　")); }, 5000))
      << controls.progressLabel->text().toStdString();
  EXPECT_TRUE(controls.progressLabel->text().contains(u8(" MB/秒")));

  // The main window answers: a click on its grayscale box takes effect.
  QTest::mouseClick(controlsOf(form).grayscaleCheck, Qt::LeftButton);
  EXPECT_TRUE(form.state().grayscale);
  // A drop meanwhile gets a window of its own.
  const std::string d = write("more/d.bmp");
  // The first window is busy, so this drop cannot join its list as it would join an idle one's.
  ASSERT_TRUE(drop({dir + "/more"}));
  ASSERT_EQ(batchWindows().size(), 2);
  BatchWindow* second = batchWindows().last();
  ASSERT_NE(second, w);
  waitUntilReady(second);
  EXPECT_EQ(rows(second),
            (std::vector<std::array<std::string, 3>>{{d, "24 ビットのビットマップファイルです(0KB)", ""}}));
  EXPECT_EQ(rows(w).size(), 3u);

  QTest::mouseClick(controls.stopButton, Qt::LeftButton);
  waitUntilReady(w);
  EXPECT_EQ(rows(w)[2][2], "中止しました");
  // 2 converted and 1 not converted make up the 3 files; a stopped file counts as unconverted, not
  // as failed.
  EXPECT_EQ(controls.summaryLabel->text(), u8("変換を中止しました　変換 2　スキップ 0　失敗 0　未変換 1"));
  // A screen reader tells what the lines show now, not only what they are for.
  for (const QLabel* label :
       {controls.sourcesCaption, controls.settingsLabel, controls.progressLabel, controls.summaryLabel}) {
    // Every string ends with an empty one, so without this check the next one would pass for a
    // label that shows nothing.
    ASSERT_FALSE(label->text().isEmpty()) << label->objectName().toStdString();
    EXPECT_TRUE(label->accessibleName().endsWith(label->text()))
        << label->objectName().toStdString() << ": " << label->accessibleName().toStdString();
  }
  EXPECT_EQ(filesIn(dir + "/out/in"), (std::vector<std::string>{"a.jpg", "b.jpg"}))
      << "the one under way left neither a JPEG nor a temporary file";
  for (const auto& [source, jpeg] : {std::pair{a, "a.jpg"}, std::pair{b, "b.jpg"}}) {
    // Default options are right although the grayscale box was clicked during the run: the batch
    // holds the settings from its drop.
    convertBitmapToJpeg(source, dir + "/expected.jpg", ConversionOptions{});
    EXPECT_EQ(contents(dir + "/out/in/" + jpeg), contents(dir + "/expected.jpg")) << jpeg;
  }
  EXPECT_TRUE(controls.startButton->isEnabled()) << "it may be run again";
}

TEST_F(BatchWindowTest, TheSummaryCountsEachOutcomeListsTheFailuresAndOpensTheFolder) {
  write("in/a.bmp");
  write("in/b.bmp");
  write("in/sub/blocked.bmp");
  fs::create_directories(dir + "/out/in");
  // A plain file holds the name sub, so the folder for sub/blocked.jpg cannot be made and that
  // conversion fails.
  std::ofstream(dir + "/out/in/sub") << "a file where a folder would go";
  // Already there and skipping is the choice at first, so b.bmp gives the one skipped file.
  std::ofstream(dir + "/out/in/b.jpg") << "kept";
  ASSERT_TRUE(drop({dir + "/in"}));
  BatchWindow* w = readWindow();
  ASSERT_TRUE(w);
  const BatchControls controls(*w);
  w->setFolderPicker([&](const std::string&) { return dir + "/out"; });
  QTest::mouseClick(controls.chooseFolderButton, Qt::LeftButton);
  EXPECT_FALSE(controls.openFolderButton->isEnabled()) << "nothing written yet";
  QTest::mouseClick(controls.startButton, Qt::LeftButton);
  waitUntilReady(w);
  EXPECT_EQ(controls.summaryLabel->text(), u8("変換が完了しました　変換 1　スキップ 1　失敗 1"));
  EXPECT_TRUE(controls.failuresEdit->isVisible());
  EXPECT_TRUE(controls.failuresEdit->toPlainText().startsWith(QString::fromStdString(dir + "/in/sub/blocked.bmp: ")))
      << controls.failuresEdit->toPlainText().toStdString();
  // Skipped and failed files count as done too, so the bar is full after 1 converted, 1 skipped
  // and 1 failed.
  EXPECT_EQ(controls.progressBar->value(), controls.progressBar->maximum());
  EXPECT_TRUE(controls.progressLabel->text().startsWith(u8("3 / 3 ファイル")));

  UrlRecorder recorder;
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
  ASSERT_TRUE(controls.openFolderButton->isEnabled());
  QTest::mouseClick(controls.openFolderButton, Qt::LeftButton);
  // Taken back before the recorder goes out of scope, as Qt would otherwise keep a handler that no
  // longer exists.
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  // The chosen folder itself is opened, not the subfolder in that the JPEG went to.
  EXPECT_EQ(recorder.opened, (QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(dir + "/out"))}));
}

TEST_F(BatchWindowTest, ASecondDropGoesToTheIdleWindow) {
  const std::string a = write("one/a.bmp");
  const std::string b = write("two/b.bmp");
  ASSERT_TRUE(drop({dir + "/one"}));
  BatchWindow* w = readWindow();
  ASSERT_TRUE(w);
  ASSERT_TRUE(drop({dir + "/two"}));
  // The count stays at one and the new file is added after the old one instead of replacing it.
  ASSERT_EQ(batchWindows().size(), 1);
  waitUntilReady(w);
  ASSERT_EQ(rows(w).size(), 2u);
  EXPECT_EQ(rows(w)[0][0], a);
  EXPECT_EQ(rows(w)[1][0], b);
}

TEST_F(BatchWindowTest, TheKeysAloneRunItAndEveryControlIsNamedForAssistiveTools) {
  write("in/a.bmp");
  writeSlowBitmap(dir + "/in/b-slow.bmp");
  ASSERT_TRUE(drop({dir + "/in"}));
  BatchWindow* w = readWindow();
  ASSERT_TRUE(w);
  const BatchControls controls(*w);
  for (QWidget* control : w->findChildren<QWidget*>()) {
    // Keeps what can take the focus, plus labels, which a screen reader reads although they take
    // none.
    if (control->focusPolicy() == Qt::NoFocus && !qobject_cast<QLabel*>(control)) continue;
    // Unnamed children and those starting with qt_ are the inner parts of Qt's own widgets.
    if (control->objectName().isEmpty() || control->objectName().startsWith(QLatin1String("qt_"))) continue;
    EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
  }
  EXPECT_FALSE(controls.stopButton->accessibleDescription().isEmpty());

  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  // Tab reaches the choices in order, then the buttons that can be used;
  // of each pair of radio buttons only the checked one is a stop.
  controls.sourceList->setFocus();
  // Starts from the list and comes round to it again, so a control missing from the chain or an
  // extra stop in it shows up.
  const QList<QWidget*> chain{controls.subfoldersCheck,    controls.besideSourceRadio, controls.folderEdit,
                              controls.chooseFolderButton, controls.skipRadio,         controls.startButton,
                              controls.closeButton,        controls.sourceList};
  for (QWidget* next : chain) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
  }
  // The arrow keys move the check within a pair, and the choice follows.
  controls.skipRadio->setFocus();
  QTest::keyClick(controls.skipRadio, Qt::Key_Right);
  EXPECT_TRUE(controls.replaceRadio->isChecked());
  EXPECT_EQ(w->state().whenExists, batch::WhenExists::Replace);
  QTest::keyClick(controls.replaceRadio, Qt::Key_Left);
  EXPECT_EQ(w->state().whenExists, batch::WhenExists::Skip);
  // Space on the subfolder check reads the folder again.
  controls.subfoldersCheck->setFocus();
  QTest::keyClick(controls.subfoldersCheck, Qt::Key_Space);
  // The choice changes at once, without waiting for the reading. The second Space turns it back
  // on, so the wait below ends with both files listed.
  EXPECT_FALSE(w->state().recursive);
  QTest::keyClick(controls.subfoldersCheck, Qt::Key_Space);
  waitUntilReady(w);
  ASSERT_EQ(rows(w).size(), 2u);
  // Enter starts (the default button), from wherever the focus is.
  controls.sourceList->setFocus();
  QTest::keyClick(controls.sourceList, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows(w)[1][2] == "変換中..."; }, 20000));
  // Esc while it runs stops it and keeps the window.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  waitUntilReady(w);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(controls.summaryLabel->text(), u8("変換を中止しました　変換 1　スキップ 0　失敗 0　未変換 1"));
  EXPECT_FALSE(fs::exists(dir + "/in/b-slow.jpg"));
  // Esc when idle closes it, and the window goes.
  QPointer<BatchWindow> watched(w);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }, 5000)) << "closed windows are deleted";
}

TEST_F(BatchWindowTest, ClosingWhileRunningStopsAndClosesOnceTheConversionHasEnded) {
  // writeSlowBitmap gets a plain path here, so the folder is made first; write() would make its
  // own.
  fs::create_directories(dir + "/in");
  writeSlowBitmap(dir + "/in/slow.bmp");
  ASSERT_TRUE(drop({dir + "/in"}));
  BatchWindow* w = readWindow();
  ASSERT_TRUE(w);
  QTest::mouseClick(BatchControls(*w).startButton, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows(w)[0][2] == "変換中..."; }, 20000));
  QPointer<BatchWindow> watched(w);
  // Only asks for the stop. The window lives on until the conversion has ended, hence the wait for
  // its deletion.
  w->close();
  EXPECT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }, 20000));
  // Just the source is left: the broken-off conversion leaves no JPEG and no temporary file.
  EXPECT_EQ(filesIn(dir + "/in"), (std::vector<std::string>{"slow.bmp"}));
}

TEST_F(BatchWindowTest, ClosingTheMainWindowStopsAndClosesItsBatchWindows) {
  fs::create_directories(dir + "/in");
  writeSlowBitmap(dir + "/in/slow.bmp");
  write("idle/a.bmp");
  ASSERT_TRUE(drop({dir + "/in"}));
  BatchWindow* running = readWindow();
  ASSERT_TRUE(running);
  QTest::mouseClick(BatchControls(*running).startButton, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows(running)[0][2] == "変換中..."; }, 20000));
  ASSERT_TRUE(drop({dir + "/idle"}));
  // The running window cannot take the second drop, so closing has to deal with one busy and one
  // idle window.
  ASSERT_EQ(batchWindows().size(), 2);
  form.close();
  // No wait comes between, so the batch windows must be gone by the time close() returns, the
  // running one included.
  EXPECT_TRUE(batchWindows().isEmpty());
  EXPECT_EQ(filesIn(dir + "/in"), (std::vector<std::string>{"slow.bmp"})) << "the run stopped before it ended";
}

}  // namespace
}  // namespace kastelmo::test

#include "BatchWindowTest.moc"
