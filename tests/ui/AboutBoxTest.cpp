// The about box: its stored layout, the version record it shows, its keys,
// its lifecycle (hidden on close, shown again at the same place) and its
// modality over the main window.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include "UiTestSupport.h"
#include "resources/Version.h"
#include "ui/AboutBox.h"
#include "ui/AppIcon.h"
#include "ui/MainWindow.h"

namespace kastelmo::test {
namespace {

struct AboutRow {
  const char* name;
  int left, top, width, height;  // labels: width and height follow the text
  const char* text;
};

const AboutRow kAboutLayout[] = {
    {"titleLabel", 76, 11, 202, 12, "Kastelmo  (version 1.03)"},
    {"iconLabel", 17, 15, 34, 37, nullptr},
    {"copyrightLabel", 76, 25, 208, 12, nullptr},  // the notice line: any text
    {"urlLabel", 76, 45, 163, 12, nullptr},        // "URL:" and an address
    {"okButton", 354, 9, 64, 22, "OK"},
};

TEST(AboutBox, WindowAndControlsAsStored) {
  AboutBox form;
  EXPECT_EQ(form.windowTitle(), u8("Kastelmo のバージョン情報"));
  EXPECT_EQ(form.size(), QSize(424, 71));
  EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "the box must not be resizable";
  EXPECT_EQ(form.pos(), QPoint(271, 213));
  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));
  EXPECT_FALSE(form.isVisible()) << "created hidden";

  for (const AboutRow& row : kAboutLayout) {
    SCOPED_TRACE(row.name);
    auto* w = form.findChild<QWidget*>(row.name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget(), &form);
    EXPECT_EQ(w->pos(), QPoint(row.left, row.top));
    if (auto* label = qobject_cast<QLabel*>(w); label && label != aboutControlsOf(form).iconLabel) {
      // Labels size themselves to their text, in the box's 12-pixel font.
      EXPECT_EQ(label->size(), label->sizeHint());
      EXPECT_EQ(label->fontInfo().pixelSize(), 12);
      EXPECT_FALSE(label->text().isEmpty());
      EXPECT_LE(label->geometry().right(), aboutControlsOf(form).okButton->x()) << "the label runs under the OK button";
    } else {
      EXPECT_EQ(w->size(), QSize(row.width, row.height));
    }
    if (row.text) {
      const QString text =
          qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text() : qobject_cast<QPushButton*>(w)->text();
      EXPECT_EQ(text, u8(row.text));
    }
  }
  EXPECT_TRUE(aboutControlsOf(form).urlLabel->text().startsWith(u8("URL:http")));
  EXPECT_TRUE(aboutControlsOf(form).okButton->isDefault());
  EXPECT_EQ(aboutControlsOf(form).okButton->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
}

TEST(AboutBox, ShowsTheVersionRecordAndTheApplicationIcon) {
  // The version record is kept in one place; the box shows its product name and version.
  EXPECT_STREQ(version::kProductName, "Kastelmo");
  EXPECT_STREQ(version::kProductVersion, "1.03");
  EXPECT_EQ(aboutControlsOf(AboutBox()).titleLabel->text(), u8("Kastelmo  (version 1.03)"));

  AboutBox form;
  const QPixmap shown = aboutControlsOf(form).iconLabel->pixmap();
  ASSERT_FALSE(shown.isNull());
  EXPECT_EQ(shown.size(), QSize(32, 32));
  EXPECT_EQ(shown.toImage(), applicationIconImage(32).toImage());
  // Drawn at its own size from the image's top-left corner.
  EXPECT_EQ(aboutControlsOf(form).iconLabel->alignment(), Qt::AlignLeft | Qt::AlignTop);

  const QIcon icon = applicationIcon();
  EXPECT_EQ(icon.availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
  // 16 colours each: a palette image with no more than 16 entries.
  for (int size : {16, 32}) {
    const QImage image = applicationIconImage(size).toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
    EXPECT_LE(colours.size(), 16) << size;
    EXPECT_GE(colours.size(), 8) << size << ": hardly a picture";
  }
}

TEST(AboutBox, ScalesWithTheTextHeightOfTheScreen) {
  // On a 120-dpi screen the text is 15 pixels high: every size and position
  // scales by 15 / 12, rounded half up; the screen position stays.
  const QFont saved = QApplication::font();
  QFont large = saved;
  large.setPixelSize(15);
  QApplication::setFont(large);
  {
    AboutBox form;
    EXPECT_EQ(form.size(), QSize(530, 89));
    EXPECT_EQ(form.pos(), QPoint(271, 213));
    EXPECT_EQ(aboutControlsOf(form).okButton->geometry(), QRect(443, 11, 80, 28));
    EXPECT_EQ(aboutControlsOf(form).iconLabel->geometry(), QRect(21, 19, 43, 46));
    EXPECT_EQ(aboutControlsOf(form).titleLabel->pos(), QPoint(95, 14));
    EXPECT_EQ(aboutControlsOf(form).urlLabel->pos(), QPoint(95, 56));
  }
  QApplication::setFont(saved);
}

struct KeyRow {
  const char* name;
  Qt::Key key;
  bool closes;
};

const KeyRow kKeys[] = {
    {"Return", Qt::Key_Return, true},
    {"Enter", Qt::Key_Enter, true},
    {"Space", Qt::Key_Space, true},
    {"Escape", Qt::Key_Escape, false},
};

TEST(AboutBox, EnterSpaceCloseItEscDoesNot) {
  AboutBox form;
  for (const KeyRow& row : kKeys) {
    SCOPED_TRACE(row.name);
    bool stillOpen = false;
    whenModal<AboutBox>([&](AboutBox* box) {
      // Keys go where the focus is: the OK button, the box's only control.
      // The focus arrives with the activation, which may come after the box is shown.
      ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == aboutControlsOf(*box).okButton; }, 5000));
      QTest::keyClick(QApplication::focusWidget(), row.key);
      QApplication::processEvents();
      stillOpen = box->isVisible();
      if (stillOpen) QTest::mouseClick(aboutControlsOf(*box).okButton, Qt::LeftButton);
    });
    form.exec();
    EXPECT_EQ(stillOpen, !row.closes);
    EXPECT_FALSE(form.isVisible());
  }
}

TEST(AboutBox, ClosedByItsButtonOrCloseBoxAndShownAgainInThePlace) {
  AboutBox form;
  const std::function<void(AboutBox*)> closers[] = {
      [](AboutBox* box) { QTest::mouseClick(aboutControlsOf(*box).okButton, Qt::LeftButton); },
      [](AboutBox* box) { box->close(); },  // the title bar's close button, Alt+F4, the system menu
  };
  for (const auto& close : closers) {
    QPoint shownAt;
    whenModal<AboutBox>([&](AboutBox* box) {
      shownAt = box->pos();
      close(box);
    });
    EXPECT_EQ(form.exec(), QDialog::Rejected);
    EXPECT_EQ(shownAt, QPoint(271, 213));
    EXPECT_FALSE(form.isVisible());
  }
}

TEST(AboutBox, MainWindowTakesNoInputWhileItIsOpen) {
  FakeDialogs dialogs;
  MainWindow mainWindow(dialogs);
  auto* aboutBox = new AboutBox(&mainWindow);
  mainWindow.setAboutBox(aboutBox);
  mainWindow.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
  QWindow* window = mainWindow.windowHandle();
  const auto centreOf = [&](QWidget* w) { return w->mapTo(&mainWindow, w->rect().center()); };

  int shown = 0;
  QWidget* modal = nullptr;
  whenModal<AboutBox>([&](AboutBox* box) {
    ++shown;
    modal = QApplication::activeModalWidget();
    // A click on the check box, on the source button, and keys to the window
    // reach nothing.
    QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(controlsOf(mainWindow).grayscaleCheck));
    QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(controlsOf(mainWindow).chooseSourceButton));
    QTest::keyClick(window, Qt::Key_Space);
    QTest::keyClick(window, Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_TRUE(box->isVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  });
  QTest::mouseClick(controlsOf(mainWindow).aboutButton, Qt::LeftButton);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(modal, aboutBox);
  EXPECT_FALSE(controlsOf(mainWindow).grayscaleCheck->isChecked());
  EXPECT_EQ(dialogs.sourceRuns, 0);

  // Closed, the window takes the same click again.
  QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(controlsOf(mainWindow).grayscaleCheck));
  EXPECT_TRUE(controlsOf(mainWindow).grayscaleCheck->isChecked());

  // The version button shows the same box again, at the same place.
  QPoint again;
  whenModal<AboutBox>([&](AboutBox* box) {
    again = box->pos();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  });
  QTest::mouseClick(controlsOf(mainWindow).aboutButton, Qt::LeftButton);
  EXPECT_EQ(again, QPoint(271, 213));
  EXPECT_EQ(mainWindow.findChildren<AboutBox*>().size(), 1);
}

}  // namespace
}  // namespace kastelmo::test
