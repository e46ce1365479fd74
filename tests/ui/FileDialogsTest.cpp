// The two file dialogs as the window uses them: Qt's own dialog in Japanese,
// the filters as shown and as applied, the remembered name, the placement,
// the completion list trap, room for the preview pane, the error box for a
// bad file picked in the real dialog, the list's sizes, types and dates in
// Japanese under any locale, and its columns wide enough to read at the
// screen's dpi (tests/CMakeLists.txt runs those under LANG=C and at 144 dpi).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QFileSystemModel>
#include <QFontInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <fstream>

#include "UiTestSupport.h"
#include "ui/Application.h"
#include "ui/FileDialogs.h"
#include "ui/JapaneseFileList.h"
#include "ui/MainWindow.h"

namespace kastelmo::test {
namespace {

QLineEdit* nameField(QFileDialog* d) { return d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

// Puts |text| into the dialog's name field and presses Return there. The
// text is set, not typed key by key: typing opens the completion list, which
// on a real display takes the Return key itself (the end-to-end test types).
void typeAndReturn(QFileDialog* d, const QString& text) {
  QLineEdit* field = nameField(d);
  field->setFocus();
  field->setText(text);
  QTest::keyClick(field, Qt::Key_Return);
}

// The names the dialog's file list shows for its current folder.
QStringList listedNames(QFileDialog* d) {
  auto* list = d->findChild<QListView*>(QStringLiteral("listView"));
  QStringList names;
  if (!list) return names;
  const QModelIndex root = list->rootIndex();
  for (int row = 0; row < list->model()->rowCount(root); ++row) {
    names << list->model()->index(row, 0, root).data().toString();
  }
  names.sort();
  return names;
}

void touch(const std::string& path) { std::ofstream(path) << "x"; }

class FileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratchDir();
    owner.resize(100, 100);
    owner.show();
  }
  std::string dir;
  QWidget owner;
};

TEST_F(FileDialogTest, BothAreQtsOwnJapaneseDialogsThatTakeAnyNameAndAddNothing) {
  SourceFileDialog open(&owner);
  DestFileDialog save(&owner);
  const struct {
    FileDialog* dialog;
    const char* title;
    QFileDialog::AcceptMode mode;
    const char* filter;
  } cases[] = {
      {&open, "開く", QFileDialog::AcceptOpen, "ビットマップ (*.bmp)"},
      {&save, "名前を付けて保存", QFileDialog::AcceptSave, "JPEG イメージファイル(*.jpg;*.jpeg)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(c.dialog->windowTitle(), u8(c.title));
    EXPECT_EQ(c.dialog->acceptMode(), c.mode);
    EXPECT_TRUE(c.dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_TRUE(c.dialog->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(c.dialog->fileMode(), QFileDialog::AnyFile);
    EXPECT_EQ(c.dialog->defaultSuffix(), QString());
    EXPECT_EQ(c.dialog->parentWidget(), &owner);
    EXPECT_TRUE(c.dialog->fileName().isEmpty()) << "empty until the first OK";
    // The type box shows the one filter as written (Qt's internal name for it).
    auto* types = c.dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->count(), 1);
    EXPECT_EQ(types->currentText(), u8(c.filter));
    // Qt's own labels and buttons are Japanese.
    bool cancelInJapanese = false;
    for (auto* button : c.dialog->findChildren<QPushButton*>()) {
      cancelInJapanese |= button->text() == u8("キャンセル");
    }
    EXPECT_TRUE(cancelInJapanese);
  }
}

TEST_F(FileDialogTest, FiltersListOnlyTheirFiles) {
  for (const char* name : {"a.bmp", "b.jpg", "c.jpeg", "d.txt", "e.BMP.txt"}) touch(dir + "/" + name);
  std::filesystem::create_directory(dir + "/sub");
  const struct {
    bool open;
    QStringList listed;
  } cases[] = {
      {true, {"a.bmp", "sub"}},
      {false, {"b.jpg", "c.jpeg", "sub"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.open ? "open" : "save");
    SourceFileDialog open(&owner);
    DestFileDialog save(&owner);
    FileDialog* d = c.open ? static_cast<FileDialog*>(&open) : &save;
    d->setDirectory(QString::fromStdString(dir));
    d->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return listedNames(d) == c.listed; }, 5000))
        << listedNames(d).join(u' ').toStdString();
    d->hide();
  }
}

TEST_F(FileDialogTest, RemembersTheLastConfirmedPathAndReopensWithIt) {
  const std::string first = dir + "/first.bmp";
  touch(first);
  DestFileDialog d(&owner);
  d.setDirectory(QString::fromStdString(dir));

  // OK with a typed full path; the name need not exist.
  const std::string missing = dir + "/not yet";
  QString shownAtOpen = QStringLiteral("?");
  whenModal<QFileDialog>([&](QFileDialog* dialog) {
    shownAtOpen = nameField(dialog)->text();
    typeAndReturn(dialog, QString::fromStdString(missing));
  });
  EXPECT_TRUE(d.execute());
  EXPECT_EQ(shownAtOpen, QString());
  EXPECT_EQ(d.fileName().toStdString(), missing) << "as typed, no suffix added";

  // Reopened: the name field holds the whole remembered path; Cancel keeps it.
  whenModal<QFileDialog>([&](QFileDialog* dialog) {
    shownAtOpen = nameField(dialog)->text();
    nameField(dialog)->setText(QStringLiteral("something else"));
    dialog->reject();
  });
  EXPECT_FALSE(d.execute());
  EXPECT_EQ(shownAtOpen.toStdString(), missing);
  EXPECT_EQ(d.fileName().toStdString(), missing);

  // An existing file is taken without a question (a question would be a second modal box).
  whenModal<QFileDialog>([&](QFileDialog* dialog) { typeAndReturn(dialog, QString::fromStdString(first)); });
  EXPECT_TRUE(d.execute());
  EXPECT_EQ(d.fileName().toStdString(), first);

  // Returning the remembered path unchanged also counts as OK.
  whenModal<QFileDialog>([&](QFileDialog* dialog) {
    shownAtOpen = nameField(dialog)->text();
    QTest::keyClick(nameField(dialog), Qt::Key_Return);
  });
  EXPECT_TRUE(d.execute());
  EXPECT_EQ(shownAtOpen.toStdString(), first);
  EXPECT_EQ(d.fileName().toStdString(), first);
}

TEST_F(FileDialogTest, ReopenedSourceDialogPreviewsTheRememberedFile) {
  const std::string bmp = write24BitBitmap(dir + "/seen.bmp", 8, 4);
  SourceFileDialog d(&owner);
  const auto caption = [](QWidget* dialog) {
    return dialog->findChild<QLabel*>(QStringLiteral("PictureLabel"))->text();
  };
  QString shown;
  whenModal<QFileDialog>([&](QFileDialog* dialog) {
    shown = caption(dialog);
    typeAndReturn(dialog, QString::fromStdString(bmp));
  });
  ASSERT_TRUE(d.execute());
  EXPECT_EQ(shown, u8("画像:")) << "nothing remembered yet";
  whenModal<QFileDialog>([&](QFileDialog* dialog) {
    shown = caption(dialog);
    dialog->reject();
  });
  d.execute();
  EXPECT_EQ(shown, u8(" (8x4)"));
  // A file dropped on the window is remembered the same way.
  const std::string dropped = write24BitBitmap(dir + "/dropped.bmp", 5, 3);
  d.remember(QString::fromStdString(dropped));
  whenModal<QFileDialog>([&](QFileDialog* dialog) {
    shown = caption(dialog);
    dialog->reject();
  });
  d.execute();
  EXPECT_EQ(shown, u8(" (5x3)"));
}

TEST_F(FileDialogTest, ListsFileTypesInJapanese) {
  write24BitBitmap(dir + "/picture.bmp", 8, 4);
  SourceFileDialog d(&owner);
  d.setDirectory(QString::fromStdString(dir));
  d.setViewMode(QFileDialog::Detail);
  d.show();
  auto* model = d.findChild<QFileSystemModel*>();
  ASSERT_NE(model, nullptr);
  const QModelIndex root = model->index(QString::fromStdString(dir));
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(root) == 1; }, 5000));
  EXPECT_EQ(model->index(0, 2, root).data().toString(), u8("Windows BMP 画像"));
  d.reject();
}

TEST_F(FileDialogTest, OpenDialogTakesANameThatDoesNotExist) {
  SourceFileDialog d(&owner);
  const std::string missing = dir + "/missing.bmp";
  whenModal<QFileDialog>([&](QFileDialog* dialog) { typeAndReturn(dialog, QString::fromStdString(missing)); });
  EXPECT_TRUE(d.execute());
  EXPECT_EQ(d.fileName().toStdString(), missing);
}

TEST_F(FileDialogTest, PlacedCentredOnTheOwnersScreenWithAThirdOfTheFreeHeightAbove) {
  const QRect area = owner.screen()->availableGeometry();
  const struct {
    QSize size;  // as the user left it
    bool fits;
  } cases[] = {{{500, 300}, true}, {{area.width() / 2 + 1, area.height() / 3}, true}, {area.size() * 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size.width() << "x" << c.size.height());
    SourceFileDialog d(&owner);
    d.resize(c.size);
    QRect placed;
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
      placed = dialog->frameGeometry();
      dialog->reject();
    });
    d.execute();
    ASSERT_TRUE(placed.isValid());
    if (c.fits) {
      const int freeWidth = area.width() - placed.width(), freeHeight = area.height() - placed.height();
      EXPECT_EQ(placed.x(), area.x() + freeWidth / 2);
      EXPECT_EQ(placed.y(), area.y() + freeHeight / 3);
    } else {
      EXPECT_EQ(placed.topLeft(), area.topLeft()) << "a dialog larger than the screen starts at its corner";
    }
  }
}

TEST_F(FileDialogTest, CompletionListIsClosedWithTheDialog) {
  touch(dir + "/picture one.bmp");
  touch(dir + "/picture two.bmp");
  SourceFileDialog d(&owner);
  d.setDirectory(QString::fromStdString(dir));
  QAbstractItemView* popup = nullptr;
  bool popupWasOpen = false;

  // The dialog closing while the name field's completion list is still open
  // closes the list too; left open, it would swallow the next click in the
  // main window.
  whenModal<QFileDialog>([&](QFileDialog* dialog) {
    QLineEdit* field = nameField(dialog);
    // The list offers what the dialog's file model has read of the folder,
    // which it reads on a thread of its own: typed before that (a loaded
    // machine), the name would find nothing to complete.
    auto* files = dialog->findChild<QFileSystemModel*>();
    EXPECT_TRUE(files && QTest::qWaitFor(
                             [&] { return files->rowCount(files->index(QString::fromStdString(dir))) >= 2; }, 10000))
        << "the folder was never read";
    field->setFocus();
    QTest::keyClicks(field, QString::fromStdString(dir + "/pic"));
    popup = field->completer()->popup();
    popupWasOpen = QTest::qWaitFor([&] { return popup->isVisible(); }, 5000);
    // Every way of closing the dialog (OK, Return, Cancel, Esc) ends in done().
    static_cast<FileDialog*>(dialog)->done(QDialog::Accepted);
  });
  EXPECT_TRUE(d.execute());
  ASSERT_TRUE(popupWasOpen) << "the completion list never opened, so this test shows nothing";
  EXPECT_FALSE(popup->isVisible());
}

TEST_F(FileDialogTest, PreviewPaneGoesIntoANewColumnRightOfTheStandardControls) {
  // Qt's internal layout of its file dialog is a grid; if that ever changes,
  // the preview pane has no place and this test says so.
  SourceFileDialog d(&owner);
  auto* grid = qobject_cast<QGridLayout*>(d.layout());
  ASSERT_NE(grid, nullptr) << "QFileDialog's layout is no longer a QGridLayout";
  const int columns = grid->columnCount(), rows = grid->rowCount();
  auto* pane = new QLabel(QStringLiteral("preview"));
  ASSERT_TRUE(d.addPreviewPane(pane));
  EXPECT_EQ(pane->parentWidget(), &d);
  int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
  grid->getItemPosition(grid->indexOf(pane), &row, &column, &rowSpan, &columnSpan);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(column, columns);
  EXPECT_EQ(rowSpan, rows);
  EXPECT_EQ(columnSpan, 1);
  d.show();
  QApplication::processEvents();
  EXPECT_GT(pane->geometry().left(), nameField(&d)->geometry().right()) << "to the right of the name field";
  EXPECT_GT(pane->geometry().left(), d.findChild<QListView*>(QStringLiteral("listView"))->mapTo(&d, QPoint()).x());
  d.hide();
}

TEST_F(FileDialogTest, CurrentChangedFollowsTheSelectionInTheList) {
  touch(dir + "/a.bmp");
  touch(dir + "/b.bmp");
  SourceFileDialog d(&owner);
  d.setDirectory(QString::fromStdString(dir));
  QStringList current;
  QObject::connect(&d, &QFileDialog::currentChanged, [&](const QString& path) { current << path; });
  d.show();
  auto* list = d.findChild<QListView*>(QStringLiteral("listView"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return listedNames(&d).size() == 2; }, 5000));
  list->setFocus();
  list->setCurrentIndex(list->model()->index(0, 0, list->rootIndex()));
  QTest::keyClick(list, Qt::Key_Down);
  ASSERT_FALSE(current.isEmpty());
  EXPECT_EQ(current.last().toStdString(), dir + "/b.bmp");
  d.hide();
}

TEST_F(FileDialogTest, BadFilePickedInTheRealDialogShowsTheErrorBox) {
  MainWindow form;
  form.show();
  const std::string text = dir + "/readme.bmp";
  std::ofstream(text) << "Plain text, long enough to hold a file header.\n";
  BoxSeen box;
  QString edit1Behind;
  whenModal<QFileDialog>([&](QFileDialog* dialog) {
    closeNextBox(box, [&] { edit1Behind = controlsOf(form).sourcePathEdit->text(); });
    typeAndReturn(dialog, QString::fromStdString(text));
  });
  QTest::mouseClick(controlsOf(form).chooseSourceButton, Qt::LeftButton);
  ASSERT_TRUE(box.seen);
  EXPECT_EQ(box.text, u8("ビットマップイメージが不正です."));
  EXPECT_EQ(box.caption, u8("Kastelmo"));
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.owner, &form);
  EXPECT_EQ(edit1Behind.toStdString(), text);
  EXPECT_EQ(controlsOf(form).sourceDialog->fileName().toStdString(), text);
  EXPECT_TRUE(controlsOf(form).sourceInfoLabel->text().isEmpty());
  EXPECT_FALSE(controlsOf(form).convertButton->isEnabled());
}

// A folder of pictures with a known size and time for each entry, among
// them the longest text each column of the list has to show.
struct ListedEntry {
  const char* name;
  qint64 bytes;  // -1: a folder
  QDateTime modified;
  const char* size;  // as the list shows them
  const char* type;
  const char* date;
};

const QDateTime kMarch(QDate(2024, 3, 5), QTime(7, 8));
const QDateTime kDecember(QDate(2024, 12, 28), QTime(23, 58));

const ListedEntry kListed[] = {
    {"photos", -1, kMarch, "", "ファイル フォルダ", "2024/03/05 7:08"},
    {"small.bmp", 100, kMarch, "100 バイト", "Windows BMP 画像", "2024/03/05 7:08"},
    {"thousand.bmp", 1023, kDecember, "1,023 バイト", "Windows BMP 画像", "2024/12/28 23:58"},
    {"castle.bmp", 72000, kDecember, "70.31 KB", "Windows BMP 画像", "2024/12/28 23:58"},
    {"tall-banner.bmp", 1048575, kDecember, "1,024.00 KB", "Windows BMP 画像", "2024/12/28 23:58"},
    {"夏の城 2024年12月.bmp", 3000000000, kDecember, "2.79 GB", "Windows BMP 画像", "2024/12/28 23:58"},
    {"cover.jpg", 4000, kMarch, "3.91 KB", "JPEG 画像", "2024/03/05 7:08"},
};

// A scratch folder of the test's own, apart from the same test run under
// another locale or dpi at the same time.
std::string scratchDirForScreen() {
  const int dpi = qRound(QGuiApplication::primaryScreen()->logicalDotsPerInch());
  return scratchFolder("ui_" + QLocale::system().name().toStdString() + "_" + std::to_string(dpi) + "dpi_").string();
}

// Forgets what earlier dialogs of the test program left in Qt's settings (the
// columns' widths among them), as the program starts with nothing there.
void forgetSavedDialogState() {
  QSettings(QSettings::UserScope, QStringLiteral("QtProject")).remove(QStringLiteral("FileDialog"));
}

// Writes kListed into |dir| (the files' bytes are zeros, sparse where large).
void writeListedFolder(const std::string& dir) {
  for (const ListedEntry& e : kListed) {
    const std::string path = dir + "/" + e.name;
    if (e.bytes < 0) {
      std::filesystem::create_directory(path);
    } else {
      std::ofstream{path};
      std::filesystem::resize_file(path, static_cast<std::uintmax_t>(e.bytes));
    }
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(e.modified.toSecsSinceEpoch()), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  }
}

// The dialog's detail view once it lists |count| entries of its folder.
QTreeView* detailViewListing(QFileDialog& d, int count) {
  auto* tree = d.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (!tree) return nullptr;
  const bool listed = QTest::qWaitFor([&] { return tree->model()->rowCount(tree->rootIndex()) == count; }, 5000);
  return listed ? tree : nullptr;
}

const ListedEntry* listedEntry(const QString& name) {
  for (const ListedEntry& e : kListed) {
    if (name == QString::fromUtf8(e.name)) return &e;
  }
  return nullptr;
}

TEST(FileDialogLocale, SizesTypesAndDatesAreJapaneseWhateverTheLocale) {
  // Under LANG=C Qt's own file model writes "70.31 KiB", "Folder" and "28 Dec 2024 23:58:00".
  std::cout << "system locale: " << QLocale::system().name().toStdString() << "\n";
  const std::string dir = scratchDirForScreen();
  writeListedFolder(dir);
  forgetSavedDialogState();
  SourceFileDialog open(nullptr);
  DestFileDialog save(nullptr);
  const struct {
    FileDialog* dialog;
    const char* title;
    int listed;  // the folder and the files the filter lets through
  } cases[] = {{&open, "開く", 6}, {&save, "名前を付けて保存", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    c.dialog->setDirectory(QString::fromStdString(dir));
    c.dialog->show();
    EXPECT_EQ(c.dialog->windowTitle(), u8(c.title)) << "the title is not garbled";
    QTreeView* tree = detailViewListing(*c.dialog, c.listed);
    ASSERT_NE(tree, nullptr) << "the folder was not listed";
    const QAbstractItemModel* model = tree->model();
    for (int row = 0; row < c.listed; ++row) {
      const QString name = model->index(row, kNameColumn, tree->rootIndex()).data().toString();
      SCOPED_TRACE(name.toStdString());
      const ListedEntry* e = listedEntry(name);
      ASSERT_NE(e, nullptr);
      const auto shown = [&](int column) {
        return model->index(row, column, tree->rootIndex()).data().toString().toStdString();
      };
      EXPECT_EQ(shown(kSizeColumn), e->size);
      EXPECT_EQ(shown(kTypeColumn), e->type);
      EXPECT_EQ(shown(kDateColumn), e->date);
    }
    c.dialog->hide();
  }
}

TEST(FileDialogLocale, FoldersReadBeforeTheDialogNamedThemAreJapaneseToo) {
  // Qt's file model starts reading the working folder as the dialog is made,
  // before the dialog gives it the Japanese names: those entries keep
  // Qt's "Folder", which the list model puts right.
  const std::string dir = scratchDirForScreen();
  writeListedFolder(dir);
  QFileSystemModel files;
  const QModelIndex root = files.setRootPath(QString::fromStdString(dir));
  ASSERT_TRUE(QTest::qWaitFor([&] { return files.rowCount(root) == static_cast<int>(std::size(kListed)); }, 5000));
  JapaneseFileListModel list;
  list.setSourceModel(&files);
  const QModelIndex folder = files.index(QString::fromStdString(dir + "/photos"));
  ASSERT_TRUE(folder.isValid());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !files.type(folder).isEmpty(); }, 5000));
  EXPECT_NE(files.type(folder), u8("ファイル フォルダ"))
      << "Qt's model names folders itself now: the fallback is not needed";
  EXPECT_EQ(list.mapFromSource(folder.siblingAtColumn(kTypeColumn)).data().toString(), u8("ファイル フォルダ"));
  EXPECT_EQ(list.mapFromSource(folder.siblingAtColumn(kSizeColumn)).data().toString(), QString());
  // The provider names the file system's root and folders, and files by their kind.
  const JapaneseFileIconProvider& provider = *japaneseFileIconProvider();
  EXPECT_EQ(provider.type(QFileInfo(QStringLiteral("/"))), u8("ドライブ"));
  EXPECT_EQ(provider.type(QFileInfo(QString::fromStdString(dir + "/photos"))), u8("ファイル フォルダ"));
  EXPECT_EQ(provider.type(QFileInfo(QString::fromStdString(dir + "/cover.jpg"))), u8("JPEG 画像"));
}

// Exposes how a view's delegate describes a cell to the style.
class CellDescription : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::initStyleOption;
};

// The width the style leaves for the text of |index| in |view| as it is
// drawn, less the margin on each side within which the text is drawn (or
// cut short with "…").
int roomForText(const QTreeView& view, const QModelIndex& index) {
  QStyleOptionViewItem option;
  option.initFrom(&view);
  const int icon = view.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &view);
  option.decorationSize = view.iconSize().isValid() ? view.iconSize() : QSize(icon, icon);
  CellDescription().initStyleOption(&option, index);
  option.rect = view.visualRect(index);
  const QRect text = view.style()->subElementRect(QStyle::SE_ItemViewItemText, &option, &view);
  const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
  return text.width() - 2 * margin;
}

TEST(FileDialogColumns, EveryColumnShowsItsLongestTextWithinTheDialogAtTheScreensDpi) {
  // The screen's dpi: 96, or 144 where QT_FONT_DPI says so.
  const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
  std::cout << "screen: " << dpi << " dpi\n";
  const std::string dir = scratchDirForScreen();
  writeListedFolder(dir);
  forgetSavedDialogState();
  QWidget owner;
  owner.show();
  SourceFileDialog open(&owner);
  DestFileDialog save(&owner);
  const struct {
    FileDialog* dialog;
    const char* title;
    int listed;
  } cases[] = {{&open, "開く", 6}, {&save, "名前を付けて保存", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.title << " at " << dpi << " dpi");
    FileDialog& d = *c.dialog;
    EXPECT_EQ(QFontInfo(d.font()).pixelSize(), textHeightForDpi(dpi)) << "the window font follows the screen";
    d.setDirectory(QString::fromStdString(dir));
    d.show();
    QTreeView* tree = detailViewListing(d, c.listed);
    ASSERT_NE(tree, nullptr) << "the folder was not listed";
    ASSERT_TRUE(tree->isVisible()) << "the dialog opens on its detail view";
    QHeaderView* header = tree->header();
    const QAbstractItemModel* model = tree->model();
    const auto index = [&](int row, int column) { return model->index(row, column, tree->rootIndex()); };
    const auto shortfall = [&](int row, int column) {
      const QString text = index(row, column).data().toString();
      return tree->fontMetrics().horizontalAdvance(text) - roomForText(*tree, index(row, column));
    };
    const auto everyTextFits = [&] {
      for (int row = 0; row < c.listed; ++row) {
        for (int column = kNameColumn; column <= kDateColumn; ++column) {
          if (shortfall(row, column) > 0) return false;
        }
      }
      return true;
    };
    // The columns are sized as the list fills, a moment after.
    static_cast<void>(QTest::qWaitFor(everyTextFits, 2000));  // each column checked below
    for (int column = kNameColumn; column <= kDateColumn; ++column) {
      const QString title = model->headerData(column, Qt::Horizontal).toString();
      SCOPED_TRACE(title.toStdString());
      EXPECT_FALSE(header->isSectionHidden(column));
      for (int row = 0; row < c.listed; ++row) {
        EXPECT_LE(shortfall(row, column), 0)
            << "\"" << index(row, column).data().toString().toStdString() << "\" does not fit in its column of "
            << header->sectionSize(column) << " pixels";
      }
      const int margin = tree->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
      EXPECT_GE(header->sectionSize(column), header->fontMetrics().horizontalAdvance(title) + 2 * margin);
    }
    // All four within the view's width: no column lies behind a scroll bar.
    EXPECT_LE(header->length(), tree->viewport()->width());
    EXPECT_FALSE(tree->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(d.screen()->availableGeometry().contains(d.frameGeometry()))
        << "the dialog fits on the screen: " << d.frameGeometry().width() << "x" << d.frameGeometry().height() << "+"
        << d.frameGeometry().x() << "+" << d.frameGeometry().y() << " minimum " << d.minimumSizeHint().width();
    d.hide();
  }
}

}  // namespace
}  // namespace kastelmo::test
