// What a screen reader says: every control of the main window and of the
// about box has a Japanese accessible name; the controls whose caption does
// not tell what they are for have a description too; labels that show a
// changing text carry it in their name.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QRadioButton>
#include <QSet>
#include <QTest>
#include <algorithm>

#include "UiTestSupport.h"
#include "ui/AboutBox.h"
#include "ui/MainWindow.h"

namespace kastelmo::test {
namespace {

// Every widget inside |window| that is not a window of its own (dialogs made
// at their first use are not part of it).
QList<QWidget*> controlsInside(const QWidget& window) {
  QList<QWidget*> controls;
  for (QWidget* w : window.findChildren<QWidget*>()) {
    if (w->window() == &window) controls << w;
  }
  return controls;
}

bool hasJapanese(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x3000; });
}

// The name assistive technology reads out for |w|.
QString spokenName(QWidget* w) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
  return iface ? iface->text(QAccessible::Name) : QString();
}

void expectEveryControlNamed(const QWidget& window) {
  const QList<QWidget*> controls = controlsInside(window);
  ASSERT_GE(controls.size(), 5);
  for (QWidget* w : controls) {
    SCOPED_TRACE(w->objectName().toStdString() + " " + w->metaObject()->className());
    EXPECT_FALSE(w->accessibleName().isEmpty());
    // The OK button is named by its caption; its description is Japanese.
    EXPECT_TRUE(hasJapanese(w->accessibleName()) || hasJapanese(w->accessibleDescription()))
        << w->accessibleName().toStdString();
    EXPECT_EQ(spokenName(w), w->accessibleName()) << "the name reaches the accessibility interface";
  }
}

TEST(AccessibleNames, EveryControlOfTheMainWindowHasAJapaneseName) {
  FakeDialogs dialogs;
  MainWindow window(dialogs);
  expectEveryControlNamed(window);
  EXPECT_FALSE(window.accessibleName().isEmpty());

  const MainWindowControls c = controlsOf(window);
  // The two "..." buttons and the two path fields are told apart by their names.
  EXPECT_NE(c.chooseSourceButton->accessibleName(), c.chooseDestButton->accessibleName());
  EXPECT_NE(c.sourcePathEdit->accessibleName(), c.destPathEdit->accessibleName());
  QSet<QString> names;
  for (QWidget* w : controlsInside(window)) names.insert(w->accessibleName());
  EXPECT_EQ(names.size(), controlsInside(window).size()) << "no two controls share a name";

  // Where the caption is not enough, a description says what the control is for.
  for (QWidget* w : std::initializer_list<QWidget*>{c.sourcePathEdit, c.destPathEdit, c.chooseSourceButton,
                                                    c.chooseDestButton, c.qualityBar, c.resultLabel, c.sourceInfoLabel,
                                                    c.convertButton, c.aboutButton}) {
    EXPECT_TRUE(hasJapanese(w->accessibleDescription())) << w->objectName().toStdString();
  }
}

TEST(AccessibleNames, LabelsThatChangeCarryTheirTextInTheirName) {
  const std::string dir = scratchDir();
  FakeDialogs dialogs;
  MainWindow window(dialogs);
  const MainWindowControls c = controlsOf(window);
  EXPECT_EQ(c.resultLabel->accessibleName(), u8("直前の変換結果")) << "only the purpose while it is empty";
  dialogs.sourceName = write24BitBitmap(dir + "/a.bmp");
  QTest::mouseClick(c.chooseSourceButton, Qt::LeftButton);
  EXPECT_EQ(c.sourceInfoLabel->accessibleName(), u8("変換元ファイルの情報：24 ビットのビットマップファイルです(0KB)"));
  c.qualityBar->setFocus();
  QTest::keyClick(c.qualityBar, Qt::Key_Home);
  EXPECT_EQ(c.qualityValueLabel->accessibleName(), u8("圧縮率の値：1"));
}

TEST(AccessibleNames, EveryControlOfTheAboutBoxHasAJapaneseName) {
  AboutBox box;
  expectEveryControlNamed(box);
  const AboutBoxControls c = aboutControlsOf(box);
  EXPECT_TRUE(c.titleLabel->accessibleName().endsWith(c.titleLabel->text())) << "it says what it shows";
  EXPECT_TRUE(c.urlLabel->accessibleName().endsWith(c.urlLabel->text()));
  EXPECT_FALSE(c.okButton->accessibleDescription().isEmpty());
}

}  // namespace
}  // namespace kastelmo::test
