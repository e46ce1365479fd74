// The source dialog's preview: the caption line, the preview button and the
// picture in the frame for pictures that fit, wide and tall pictures, and
// files that do not load; the preview window; and the pane inside the real
// source dialog, following the current file (clicked, typed, keyed).

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSizeGrip>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <string_view>

#include "UiTestSupport.h"
#include "ui/FileDialogs.h"
#include "ui/PreviewPane.h"
#include "ui/PreviewWindow.h"

namespace kastelmo::test {
namespace {

// Four quadrants in four colours, so that a drawing shows where each part went.
const Rgb kTopLeft{255, 0, 0}, kTopRight{0, 160, 0}, kBottomLeft{0, 0, 255}, kBottomRight{255, 255, 0};

std::string writeQuadrants(const std::string& path, int width, int height) {
  bmp24(width, height, [=](int x, int y) {
    if (y < height / 2) return x < width / 2 ? kTopLeft : kTopRight;
    return x < width / 2 ? kBottomLeft : kBottomRight;
  }).writeTo(path);
  return path;
}

QRgb rgb(const Rgb& c) { return qRgb(c.r, c.g, c.b); }

// The frame is 180 pixels square with a 2-pixel sunken border: its drawing
// area is 176 by 176 from (2, 2).
struct PaneCase {
  const char* name;
  int width, height;  // 0 by 0: a file that is not a bitmap
  const char* caption;
  bool enabled;
  QRect drawn;  // in frame coordinates
};

const PaneCase kPaneCases[] = {
    {"SmallCentredAtItsOwnSize", 40, 30, " (40x30)", true, QRect(70, 75, 40, 30)},
    {"WideScaledToTheFullWidth", 400, 100, " (400x100)", true, QRect(2, 2, 176, 44)},
    {"TallScaledToTheFullHeight", 100, 400, " (100x400)", true, QRect(2, 2, 44, 176)},
    {"SquareLargerScaledToTheFullHeight", 300, 300, " (300x300)", true, QRect(2, 2, 176, 176)},
    {"ExactFitCentred", 176, 176, " (176x176)", true, QRect(2, 2, 176, 176)},
    {"Unreadable", 0, 0, "画像:", false, QRect()},
};

TEST(PreviewPane, CaptionButtonAndDrawingForEachKindOfFile) {
  const std::string dir = scratchDir();
  PreviewPane pane;
  pane.show();
  ASSERT_EQ(pane.frame()->contentsRect(), QRect(2, 2, 176, 176));
  const QRgb background = pane.frame()->grab().toImage().pixel(90, 30);

  // One pane for all rows, each showing after the one before, as a user
  // moving through a folder sees them.
  for (const PaneCase& c : kPaneCases) {
    SCOPED_TRACE(c.name);
    std::string path = dir + "/" + c.name + ".bmp";
    if (c.width == 0) {
      writeBytes(path, std::vector<std::uint8_t>(64, 'x'));
    } else {
      writeQuadrants(path, c.width, c.height);
    }
    pane.showFile(QString::fromStdString(path));

    EXPECT_EQ(pane.caption()->text(), u8(c.caption));
    EXPECT_EQ(pane.previewButton()->isEnabled(), c.enabled);
    EXPECT_EQ(pane.frame()->pictureRect(), c.drawn);

    const QImage frame = pane.frame()->grab().toImage();
    if (c.width == 0) {
      // No picture: nothing of the last one is left, and "(なし)" is written
      // in the middle (there are text pixels there, none near the corners).
      EXPECT_EQ(frame.pixel(10, 10), background);
      EXPECT_EQ(frame.pixel(170, 170), background);
      bool text = false;
      for (int x = 60; x < 120; ++x) text = text || frame.pixel(x, 90) != background;
      EXPECT_TRUE(text);
      continue;
    }
    // Each quadrant where it belongs, the picture's top-left corner at the
    // top-left of the drawn rectangle.
    const QRect& r = c.drawn;
    EXPECT_EQ(frame.pixel(r.left() + r.width() / 4, r.top() + r.height() / 4), rgb(kTopLeft));
    EXPECT_EQ(frame.pixel(r.left() + 3 * r.width() / 4, r.top() + r.height() / 4), rgb(kTopRight));
    EXPECT_EQ(frame.pixel(r.left() + r.width() / 4, r.top() + 3 * r.height() / 4), rgb(kBottomLeft));
    EXPECT_EQ(frame.pixel(r.left() + 3 * r.width() / 4, r.top() + 3 * r.height() / 4), rgb(kBottomRight));
    EXPECT_EQ(frame.pixel(r.left(), r.top()), rgb(kTopLeft));
    EXPECT_EQ(frame.pixel(r.right(), r.bottom()), rgb(kBottomRight));
    // Nothing drawn beyond it.
    if (r.left() > 2) EXPECT_EQ(frame.pixel(r.left() - 1, r.center().y()), background);
    if (r.bottom() < 177) EXPECT_EQ(frame.pixel(r.center().x(), r.bottom() + 1), background);
    if (r.right() < 177) EXPECT_EQ(frame.pixel(r.right() + 1, r.center().y()), background);
  }
}

TEST(PreviewPane, PreviewButtonIsTheOnlyHint) {
  PreviewPane pane;
  EXPECT_EQ(pane.previewButton()->toolTip(), u8("プレビュー"));
  for (QWidget* w : pane.findChildren<QWidget*>()) {
    if (w != pane.previewButton()) EXPECT_TRUE(w->toolTip().isEmpty()) << w->objectName().toStdString();
  }
}

TEST(PreviewPane, OpensEmptyEachTimeItsDialogIsShown) {
  const std::string dir = scratchDir();
  QWidget dialog;
  auto* pane = new PreviewPane(&dialog);
  dialog.show();
  pane->showFile(QString::fromStdString(writeQuadrants(dir + "/a.bmp", 8, 8)));
  ASSERT_EQ(pane->caption()->text(), u8(" (8x8)"));
  dialog.hide();
  dialog.show();
  EXPECT_EQ(pane->caption()->text(), u8("画像:"));
  EXPECT_FALSE(pane->previewButton()->isEnabled());
  EXPECT_EQ(pane->frame()->pictureRect(), QRect());
}

TEST(PreviewWindowSize, PictureSizePlusMarginsBoundedByTheScreen) {
  struct Row {
    QSize picture, available, expected;
  };
  const Row rows[] = {
      {{40, 30}, {1280, 1024}, {50, 40}},
      {{1270, 1014}, {1280, 1024}, {1280, 1024}},  // exactly fills the screen
      {{6000, 4000}, {1280, 1024}, {1280, 856}},   // 1270 × 846⅔ inside the margins
      {{300, 3000}, {1280, 1024}, {111, 1024}},    // 101.4 × 1014
      {{0, 0}, {1280, 1024}, {10, 10}},            // the empty picture: only the margins
  };
  for (const Row& r : rows) {
    EXPECT_EQ(previewWindowSize(r.picture, r.available), r.expected) << r.picture.width() << "x" << r.picture.height();
  }
}

// Opens the preview window with |open| and checks it while it is open; Esc closes it.
void checkPreviewWindow(PreviewPane& pane, const std::function<void()>& open, QSize picture) {
  bool seen = false;
  whenModal<PreviewWindow>([&](PreviewWindow* window) {
    seen = true;
    EXPECT_EQ(window->windowTitle(), u8("プレビュー"));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(window->isModal());
    // Resizable: no fixed size.
    EXPECT_NE(window->minimumSize(), window->maximumSize());
    EXPECT_EQ(window->size(), picture + QSize(10, 10));
    EXPECT_EQ(window->pictureRect(), QRect(QPoint(5, 5), picture));
    const QRect screen = window->screen()->availableGeometry();
    EXPECT_LE((window->geometry().center() - screen.center()).manhattanLength(), 2);
    // The picture fills the window inside the margin, stretched when it grows.
    window->resize(picture * 2 + QSize(10, 10));
    QImage shown = window->grab().toImage();
    const QRgb margin = shown.pixel(2, 2);
    EXPECT_NE(margin, rgb(kTopLeft));
    EXPECT_EQ(shown.pixel(5, 5), rgb(kTopLeft));
    EXPECT_EQ(shown.pixel(4, 4), margin);
    EXPECT_EQ(shown.pixel(5 + 2 * picture.width() - 1, 5 + 2 * picture.height() - 1), rgb(kBottomRight));
    EXPECT_EQ(shown.pixel(5 + 2 * picture.width(), 5 + 2 * picture.height()), margin);
    QTest::keyClick(window, Qt::Key_Escape);
  });
  open();
  EXPECT_TRUE(seen);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(PreviewWindow, OpensFromTheButtonOrADoubleClickAndClosesWithEsc) {
  const std::string dir = scratchDir();
  PreviewPane pane;
  pane.show();
  pane.showFile(QString::fromStdString(writeQuadrants(dir + "/a.bmp", 60, 40)));
  checkPreviewWindow(
      pane, [&] { QTest::mouseClick(pane.previewButton(), Qt::LeftButton); }, QSize(60, 40));
  checkPreviewWindow(
      pane, [&] { QTest::mouseDClick(pane.frame(), Qt::LeftButton); }, QSize(60, 40));
}

// Hostile headers: a picture far larger than its file. Selecting one and
// opening its preview window read only what is drawn; each case below once
// took seconds and gigabytes.
TEST(PreviewWindow, HugePicturesOfTinyFilesShowAndMagnifyAtOnce) {
  const std::string dir = scratchDir();
  BmpBuilder wide;  // a 54-byte header of 2147483647 x 1, no pixels
  wide.width = 0x7FFFFFFF;
  wide.height = 1;
  wide.bitCount = 24;
  BmpBuilder squareRle;  // about 1 KB of run-length data for 65535 x 65535
  squareRle.width = squareRle.height = 65535;
  squareRle.bitCount = 8;
  squareRle.compression = kCompressionRle8;
  squareRle.palette.assign(256, Rgb{200, 100, 50});
  for (int i = 0; i < 240; ++i) squareRle.pixels.insert(squareRle.pixels.end(), {255, 1, 0, 0});
  squareRle.pixels.insert(squareRle.pixels.end(), {0, 1});
  BmpBuilder sparseRle;  // 33 KB touching one pixel on each of 8192 rows of 65500
  sparseRle.width = 65500;
  sparseRle.height = 8192;
  sparseRle.bitCount = 8;
  sparseRle.compression = kCompressionRle8;
  sparseRle.palette.assign(256, Rgb{200, 100, 50});
  for (int y = 0; y < 8192; ++y) sparseRle.pixels.insert(sparseRle.pixels.end(), {1, 1, 0, 0});
  sparseRle.pixels.insert(sparseRle.pixels.end(), {0, 1});
  const struct {
    const char* name;
    const BmpBuilder* bitmap;
    const char* caption;
  } cases[] = {
      {"wide", &wide, " (2147483647x1)"},
      {"square run-length", &squareRle, " (65535x65535)"},
      {"sparse run-length", &sparseRle, " (65500x8192)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name + ".bmp";
    c.bitmap->writeTo(path);
    PreviewPane pane;
    pane.show();
    pane.showFile(QString::fromStdString(path));
    EXPECT_EQ(pane.caption()->text(), u8(c.caption));
    ASSERT_TRUE(pane.previewButton()->isEnabled());
    const auto image = PreviewImage::load(path);
    ASSERT_TRUE(image.has_value());
    PreviewWindow window(*image, &pane);
    EXPECT_LE(window.width(), pane.screen()->availableGeometry().width()) << "shrunk to the screen";
  }
}

TEST(PreviewWindow, NothingOpensWithoutAPicture) {
  const std::string dir = scratchDir();
  PreviewPane pane;
  pane.show();
  writeBytes(dir + "/text.bmp", std::vector<std::uint8_t>(64, 'x'));
  pane.showFile(QString::fromStdString(dir + "/text.bmp"));
  bool opened = false;
  QTimer::singleShot(0, [&] {
    if (auto* w = QApplication::activeModalWidget()) {
      opened = true;
      w->close();
    }
  });
  QTest::mouseClick(pane.previewButton(), Qt::LeftButton);
  QTest::mouseDClick(pane.frame(), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_FALSE(opened);
}

// The file view the dialog shows: Qt's list or detail view, whichever is visible.
QAbstractItemView* fileView(QFileDialog& dialog) {
  for (const char* name : {"listView", "treeView"}) {
    auto* view = dialog.findChild<QAbstractItemView*>(name);
    if (view && view->isVisible()) return view;
  }
  return nullptr;
}

TEST(SourceDialogPreview, PaneStandsRightOfTheControlsAndFollowsTheSelection) {
  const std::string dir = scratchDir();
  writeQuadrants(dir + "/a.bmp", 40, 30);
  writeBytes(dir + "/b.bmp", std::vector<std::uint8_t>(64, 'x'));
  writeQuadrants(dir + "/c.bmp", 12, 300);

  SourceFileDialog dialog(nullptr);
  auto* pane = dialog.findChild<PreviewPane*>();
  ASSERT_NE(pane, nullptr) << "the dialog's layout no longer takes the preview pane";
  dialog.setDirectory(QString::fromStdString(dir));
  dialog.show();
  QAbstractItemView* view = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    view = fileView(dialog);
    if (!view) return false;
    // Read and sorted by name (the model sorts a moment after it has read the folder).
    QStringList names;
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
      names << view->model()->index(row, 0, view->rootIndex()).data().toString();
    }
    return names == QStringList{"a.bmp", "b.bmp", "c.bmp"};
  }));
  EXPECT_EQ(pane->caption()->text(), u8("画像:"));
  // To the right of everything else in the dialog.
  const int paneLeft = pane->mapTo(&dialog, QPoint(0, 0)).x();
  for (auto* w : dialog.findChildren<QWidget*>()) {
    if (w->isVisible() && w->parentWidget() == &dialog && w != pane && !qobject_cast<QSizeGrip*>(w)) {
      EXPECT_LE(w->geometry().right(), paneLeft)
          << w->metaObject()->className() << " " << w->objectName().toStdString();
    }
  }

  // Moving through the list with the arrow keys, as a user does.
  view->setFocus();
  QTest::keyClick(view, Qt::Key_Home);
  QTest::keyClick(view, Qt::Key_Down);
  QTest::keyClick(view, Qt::Key_Up);
  EXPECT_EQ(pane->caption()->text(), u8(" (40x30)"));
  EXPECT_TRUE(pane->previewButton()->isEnabled());
  QTest::keyClick(view, Qt::Key_Down);
  EXPECT_EQ(pane->caption()->text(), u8("画像:"));
  EXPECT_FALSE(pane->previewButton()->isEnabled());
  QTest::keyClick(view, Qt::Key_Down);
  EXPECT_EQ(pane->caption()->text(), u8(" (12x300)"));
  EXPECT_EQ(pane->frame()->pictureRect(), QRect(2, 2, 7, 176));
  dialog.reject();
}

// The names a view of the dialog lists, in their order.
QStringList namesIn(QAbstractItemView* view) {
  QStringList names;
  for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
    names << view->model()->index(row, 0, view->rootIndex()).data().toString();
  }
  return names;
}

TEST(SourceDialogPreview, FollowsTheCurrentFileWhetherClickedOrTypedAndTheMagnifierShowsIt) {
  const std::string dir = scratchDir();
  writeQuadrants(dir + "/a.bmp", 40, 30);
  writeQuadrants(dir + "/c.bmp", 12, 300);
  std::filesystem::create_directory(dir + "/elsewhere");
  writeQuadrants(dir + "/elsewhere/d.bmp", 20, 10);

  SourceFileDialog dialog(nullptr);
  auto* pane = dialog.findChild<PreviewPane*>();
  ASSERT_NE(pane, nullptr);
  dialog.setDirectory(QString::fromStdString(dir));
  dialog.show();
  QAbstractItemView* view = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    view = fileView(dialog);
    return view && namesIn(view) == QStringList{"elsewhere", "a.bmp", "c.bmp"};
  }));
  auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(field, nullptr);
  const auto caption = [&] { return pane->caption()->text(); };
  const auto entry = [&](const char* name) {
    return view->model()->index(static_cast<int>(namesIn(view).indexOf(QString::fromUtf8(name))), 0, view->rootIndex());
  };

  // A click on a file in the list.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(entry("a.bmp")).center());
  ASSERT_EQ(view->currentIndex(), entry("a.bmp"));
  EXPECT_EQ(caption(), u8(" (40x30)"));

  // Names typed into the name field, key by key, as a person types them.
  const struct {
    const char* what;
    QString typed;
    const char* caption;
  } steps[] = {
      {"a file of the folder shown", QStringLiteral("c.bmp"), " (12x300)"},
      {"a name of nothing", QStringLiteral("c.bmpx"), "画像:"},
      {"a path into another folder", QString::fromStdString(dir + "/elsewhere/d.bmp"), " (20x10)"},
      {"a folder", QStringLiteral("elsewhere"), "画像:"},
      {"a file again", QStringLiteral("a.bmp"), " (40x30)"},
      {"nothing", QString(), "画像:"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    field->setFocus();
    field->clear();
    QTest::keyClicks(field, step.typed);
    field->completer()->popup()->hide();
    EXPECT_EQ(caption(), u8(step.caption));
    EXPECT_EQ(pane->previewButton()->isEnabled(), step.caption != std::string_view("画像:"));
  }

  // Qt highlights a typed name's file without moving the list's current
  // entry, which is all that QFileDialog::currentChanged reports.
  field->clear();
  QTest::keyClicks(field, QStringLiteral("c.bmp"));
  field->completer()->popup()->hide();
  EXPECT_TRUE(view->selectionModel()->isSelected(entry("c.bmp"))) << "Qt no longer highlights a typed name";
  EXPECT_EQ(view->currentIndex(), entry("a.bmp"));
  ASSERT_EQ(caption(), u8(" (12x300)"));
  // The magnifier opens on the typed file, not on the one clicked before.
  QSize magnified;
  whenModal<PreviewWindow>([&](PreviewWindow* window) {
    magnified = window->pictureRect().size();
    window->reject();
  });
  QTest::mouseClick(pane->previewButton(), Qt::LeftButton);
  EXPECT_EQ(magnified, QSize(12, 300));

  // Back in the list with the keyboard.
  view->setFocus();
  QTest::keyClick(view, Qt::Key_Up);
  EXPECT_EQ(caption(), u8("画像:")) << "the folder above a.bmp";
  QTest::keyClick(view, Qt::Key_Down);
  EXPECT_EQ(caption(), u8(" (40x30)"));
  dialog.reject();
}

}  // namespace
}  // namespace kastelmo::test
