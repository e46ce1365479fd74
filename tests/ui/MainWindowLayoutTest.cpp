// The main window against its stored layout: every control's name, kind,
// parent, position, size, text and settings, the creation order, the window's
// own properties, the tab order, the keys that do nothing, and the scaling
// for another screen density.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>

#include "UiTestSupport.h"
#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/MainWindow.h"

namespace kastelmo::test {
namespace {

// Compares a newly built main window with a table of stored names, kinds, bounds and texts, then
// checks settings, keyboard travel and scaling. The table serves the placement, order and scaling
// tests alike; its bounds belong to a text height of 12 pixels, and the scaling test multiplies
// them by the new height over 12. Labels with text are judged apart, because they size themselves
// to the font in use. LayoutTest builds the window without showing it, while TabOrderTest also
// activates it, as focus needs an active window.
enum class Kind { Label, Edit, Button, GroupBox, ScrollBar, CheckBox, RadioGroup };

// Names are object names and text is UTF-8. For a label with text, the stored width counts only if
// it wraps or is aligned right, and the stored height is not compared.
struct ControlRow {
  const char* name;
  Kind kind;
  const char* parent;
  int left, top, width, height;
  const char* text;
};

// The stored layout, in creation order, coordinates relative to the parent.
const ControlRow kLayout[] = {
    {"sourceInfoLabel", Kind::Label, "mainWindow", 9, 51, 4, 12, ""},
    {"sourceCaption", Kind::Label, "mainWindow", 8, 8, 171, 12, "変換元ビットマップファイル (BMP)"},
    {"destCaption", Kind::Label, "mainWindow", 9, 76, 106, 12, "変換後JPEGファイル"},
    {"qualityHint", Kind::Label, "mainWindow", 244, 188, 209, 24, "圧縮率が低いほどファイルサイズが小さくなります。"},
    {"resultLabel", Kind::Label, "mainWindow", 120, 76, 4, 12, ""},
    {"sourcePathEdit", Kind::Edit, "mainWindow", 6, 25, 416, 20, "変換するビットマップファイルを選択してください"},
    {"destPathEdit", Kind::Edit, "mainWindow", 6, 94, 415, 20, "変換先のファイル名を選択してください"},
    {"chooseSourceButton", Kind::Button, "mainWindow", 428, 25, 30, 21, "..."},
    {"chooseDestButton", Kind::Button, "mainWindow", 428, 94, 30, 21, "..."},
    {"convertButton", Kind::Button, "mainWindow", 360, 223, 97, 20, "変換"},
    {"qualityGroup", Kind::GroupBox, "mainWindow", 223, 123, 234, 61, "圧縮率 (1 - 100)"},
    {"qualityValueLabel", Kind::Label, "qualityGroup", 205, 41, 18, 12, "100"},
    {"qualityBar", Kind::ScrollBar, "qualityGroup", 8, 19, 220, 16, ""},
    {"grayscaleCheck", Kind::CheckBox, "mainWindow", 17, 213, 163, 14, "グレースケールに変換する"},
    {"reductionGroup", Kind::RadioGroup, "mainWindow", 8, 122, 209, 83, "減色"},
    {"aboutButton", Kind::Button, "mainWindow", 252, 223, 98, 20, "バージョン情報"},
};

// Ordered by item index, so entry 6 is the 24 bit item.
const char* const kItems[] = {"なし",      "1 ビット",  "4 ビット",  "8 ビット",
                              "15 ビット", "16 ビット", "24 ビット", "32 ビット"};

// The cast to QAbstractButton covers push buttons and the check box, the one to QGroupBox also the
// radio group. The scroll bar falls through to an empty string, which matches the empty text in
// its row.
QString textOf(QWidget* w) {
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
  if (auto* group = qobject_cast<QGroupBox*>(w)) return group->title();
  return QString();
}

bool isKind(QWidget* w, Kind kind) {
  switch (kind) {
    case Kind::Label:
      return qobject_cast<QLabel*>(w);
    case Kind::Edit:
      return qobject_cast<QLineEdit*>(w);
    case Kind::Button:
      return qobject_cast<QPushButton*>(w);
    case Kind::GroupBox:
      // A RadioGroup would pass as a plain group box too, so it is ruled out here; otherwise the
      // two kinds could be swapped unnoticed.
      return qobject_cast<QGroupBox*>(w) && !qobject_cast<RadioGroup*>(w);
    case Kind::ScrollBar:
      return qobject_cast<QScrollBar*>(w) && static_cast<QScrollBar*>(w)->orientation() == Qt::Horizontal;
    case Kind::CheckBox:
      return qobject_cast<QCheckBox*>(w);
    case Kind::RadioGroup:
      return qobject_cast<RadioGroup*>(w);
  }
  // Reached only by a value outside the enumeration, since each enumerator returns above.
  return false;
}

// The controls that are direct children of |parent|, in creation order.
QStringList childControls(QWidget* parent) {
  QStringList names;
  // Qt lists children in the order they were added, which is what makes this usable as the
  // creation order. Raising or lowering a widget would change it.
  for (QObject* child : parent->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    // Dialogs owned by the window are children too, but windows in their own right, and are no
    // part of the layout.
    if (w && !w->isWindow() && !w->objectName().startsWith(QStringLiteral("reductionItem"))) {
      names << w->objectName();
    }
  }
  return names;
}

class LayoutTest : public ::testing::Test {
 protected:
  // Declared before the window, which uses it, so that it is built first and destroyed last.
  FakeDialogs dialogs;
  MainWindow form{dialogs};

  // Searches the whole tree, so controls inside the groups are found as well; null when there is
  // no such name.
  QWidget* control(const char* name) { return form.findChild<QWidget*>(QString::fromLatin1(name)); }
};

TEST_F(LayoutTest, EveryControlHasItsNameKindParentTextAndPlace) {
  for (const ControlRow& row : kLayout) {
    SCOPED_TRACE(row.name);
    QWidget* w = control(row.name);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(isKind(w, row.kind)) << w->metaObject()->className();
    // The lookup above would find a control at any depth, so its parent is checked separately; the
    // stored coordinates make sense only within the right one.
    EXPECT_EQ(w->parentWidget()->objectName().toStdString(), row.parent);
    EXPECT_EQ(textOf(w), u8(row.text));
    EXPECT_TRUE(w->toolTip().isEmpty());
    // The window is not shown here, so isVisible() would be false for all controls; this asks
    // whether the control would appear along with the window.
    EXPECT_TRUE(w->isVisibleTo(&form));

    const QRect stored(row.left, row.top, row.width, row.height);
    auto* label = qobject_cast<QLabel*>(w);
    // An empty label has no text to fit and keeps its stored 4 by 12 pixels, so it is compared
    // exactly, like the controls that are not labels.
    if (!label || label->text().isEmpty()) {
      EXPECT_EQ(w->geometry(), stored);
    } else if (label->wordWrap()) {
      // A wrapping label keeps its width and takes the height of its lines.
      EXPECT_EQ(w->geometry().topLeft(), stored.topLeft());
      EXPECT_EQ(w->width(), row.width);
      EXPECT_EQ(w->height(), label->heightForWidth(row.width));
      // Guards against a text that fits on one line, where the wrapping would not be tested at
      // all.
      EXPECT_GE(w->height(), 2 * label->fontMetrics().height()) << "two lines";
    } else {
      // Labels size themselves to their text: the substitute font's glyphs
      // are not as wide as the stored size assumed.
      EXPECT_EQ(w->size(), label->sizeHint());
      // The text must not be cut off, whatever the font's widths are.
      EXPECT_GE(w->width(), label->fontMetrics().horizontalAdvance(label->text()));
      if (label->alignment() & Qt::AlignRight) {
        // For the quality number the edge is 205 + 18 = 223, so its x is 223 less the width it has
        // now.
        EXPECT_EQ(w->x() + w->width(), stored.x() + stored.width()) << "keeps its right edge";
      } else {
        EXPECT_EQ(w->pos(), stored.topLeft());
      }
      EXPECT_EQ(w->y(), stored.y());
    }
  }
}

TEST_F(LayoutTest, ControlsAreCreatedInTheStoredOrder) {
  // Creation order is known only among children of one parent, so the rows are split by parent and
  // each list is compared by itself. The table has just two parents, the window and the quality
  // group.
  QStringList formOrder, groupOrder;
  for (const ControlRow& row : kLayout) {
    (std::string(row.parent) == "mainWindow" ? formOrder : groupOrder) << QString::fromLatin1(row.name);
  }
  EXPECT_EQ(childControls(&form), formOrder);
  EXPECT_EQ(childControls(controlsOf(form).qualityGroup), groupOrder);
}

TEST_F(LayoutTest, ControlSettings) {
  for (QLabel* blue : {controlsOf(form).sourceInfoLabel, controlsOf(form).resultLabel}) {
    EXPECT_EQ(blue->palette().color(QPalette::WindowText), QColor(Qt::blue)) << blue->objectName().toStdString();
  }
  for (QLabel* plain : {controlsOf(form).sourceCaption, controlsOf(form).destCaption, controlsOf(form).qualityHint,
                        controlsOf(form).qualityValueLabel}) {
    // The counterpart to the loop above: blue set on the whole window would pass there and fail
    // here.
    EXPECT_NE(plain->palette().color(QPalette::WindowText), QColor(Qt::blue)) << plain->objectName().toStdString();
  }
  EXPECT_TRUE(controlsOf(form).qualityHint->wordWrap());
  EXPECT_TRUE(controlsOf(form).qualityValueLabel->alignment() & Qt::AlignRight);

  for (QLineEdit* edit : {controlsOf(form).sourcePathEdit, controlsOf(form).destPathEdit}) {
    EXPECT_TRUE(edit->isReadOnly());
    // Read-only fields still take the focus by Tab and click; without it their text could not be
    // selected and copied by keyboard.
    EXPECT_EQ(edit->focusPolicy(), Qt::StrongFocus);
  }
  for (QPushButton* button : {controlsOf(form).chooseSourceButton, controlsOf(form).chooseDestButton,
                              controlsOf(form).convertButton, controlsOf(form).aboutButton}) {
    // A default button would take Enter pressed in a path field and open a dialog or start a
    // conversion.
    EXPECT_FALSE(button->isDefault()) << button->objectName().toStdString();
  }
  // Nothing has been picked yet, so there is nothing to convert.
  EXPECT_FALSE(controlsOf(form).convertButton->isEnabled());
  EXPECT_TRUE(controlsOf(form).chooseSourceButton->isEnabled() && controlsOf(form).chooseDestButton->isEnabled() &&
              controlsOf(form).aboutButton->isEnabled());

  EXPECT_EQ(controlsOf(form).qualityBar->orientation(), Qt::Horizontal);
  EXPECT_EQ(controlsOf(form).qualityBar->minimum(), 1);
  EXPECT_EQ(controlsOf(form).qualityBar->maximum(), 100);
  // The steps behind the arrow keys and the page keys: 1 and 5.
  EXPECT_EQ(controlsOf(form).qualityBar->singleStep(), 1);
  EXPECT_EQ(controlsOf(form).qualityBar->pageStep(), 5);
  EXPECT_EQ(controlsOf(form).qualityBar->value(), 100) << "set when the window is reset";
  EXPECT_EQ(controlsOf(form).qualityBar->focusPolicy(), Qt::StrongFocus);

  EXPECT_FALSE(controlsOf(form).grayscaleCheck->isChecked());
  EXPECT_TRUE(controlsOf(form).reductionGroup->isEnabled());
}

TEST_F(LayoutTest, ScrollBarThumbHasTheDefaultSizeWhateverThePageStep) {
  QStyleOptionSlider option;
  // Filled by hand with fixed values, the thumb in mid-range, so the result does not depend on
  // where the bar stands.
  option.initFrom(controlsOf(form).qualityBar);
  option.orientation = Qt::Horizontal;
  option.minimum = 1;
  option.maximum = 100;
  option.singleStep = 1;
  option.pageStep = 5;
  option.sliderPosition = option.sliderValue = 50;
  option.subControls = QStyle::SC_All;
  const QRect thumb = controlsOf(form).qualityBar->style()->subControlRect(
      QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, controlsOf(form).qualityBar);
  // An ordinary style makes the thumb's share of the trough the page step over range plus page
  // step, here 5 / (99 + 5), about a twentieth. This bar's style must ignore that and give 16 by
  // 16 pixels.
  EXPECT_EQ(thumb.width(), controlsOf(form).qualityBar->height()) << "a square thumb";
  // Otherwise drawn and behaving in the application's style.
  auto* proxy = qobject_cast<QProxyStyle*>(controlsOf(form).qualityBar->style());
  ASSERT_NE(proxy, nullptr);
  // The bar's style wraps another and changes part of it. Comparing the base shows that the rest
  // still comes from the application's style.
  EXPECT_EQ(proxy->baseStyle()->name().toLower(), QApplication::style()->name().toLower());
}

TEST_F(LayoutTest, ReductionGroupHasEightItemsInTwoColumnsFilledColumnByColumn) {
  // Fatal, because the loop below asks for the buttons 0 to 7.
  ASSERT_EQ(controlsOf(form).reductionGroup->count(), 8);
  EXPECT_EQ(controlsOf(form).reductionGroup->itemIndex(), 0) << "set when the window is reset";
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    QRadioButton* item = controlsOf(form).reductionGroup->button(i);
    EXPECT_EQ(item->text(), u8(kItems[i]));
    EXPECT_EQ(item->parentWidget(), controlsOf(form).reductionGroup);
    // Exactly one item is selected at the start, the first.
    EXPECT_EQ(item->isChecked(), i == 0);
    EXPECT_TRUE(controlsOf(form).reductionGroup->rect().contains(item->geometry()));
    // Items 0..3 make the left column, 4..7 the right one, each top to bottom.
    const QRadioButton* columnHead = controlsOf(form).reductionGroup->button(i < 4 ? 0 : 4);
    EXPECT_EQ(item->x(), columnHead->x());
    // Items 0 and 4 head their columns and have no item above to be measured against.
    if (i % 4 != 0) {
      // QRect::bottom() is the last row inside the rectangle, so bottom() + 1 means that the items
      // touch, with no gap and no overlap.
      EXPECT_EQ(item->y(), controlsOf(form).reductionGroup->button(i - 1)->geometry().bottom() + 1);
    }
    if (i >= 4) {
      // Items of the two columns share their rows: 4 stands beside 0 and 7 beside 3.
      EXPECT_EQ(item->y(), controlsOf(form).reductionGroup->button(i - 4)->y());
    }
  }
  // The right column starts beyond the right edge of the left one, so no click can fall on two
  // items.
  EXPECT_GT(controlsOf(form).reductionGroup->button(4)->x(),
            controlsOf(form).reductionGroup->button(0)->geometry().right());
  // The items lie under the caption.
  EXPECT_GT(controlsOf(form).reductionGroup->button(0)->y(),
            controlsOf(form).reductionGroup->fontMetrics().height() - 1);
}

TEST_F(LayoutTest, WindowProperties) {
  EXPECT_EQ(form.windowTitle(), u8("Kastelmo"));
  EXPECT_EQ(form.pos(), QPoint(232, 136));
  EXPECT_EQ(form.size(), QSize(465, 250));
  // Equal minimum and maximum sizes are what keep the user from resizing the window.
  EXPECT_EQ(form.minimumSize(), QSize(465, 250));
  EXPECT_EQ(form.maximumSize(), QSize(465, 250)) << "not resizable";
  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);

  // QFontInfo tells which font is really used, not which was asked for, so this fails if the
  // substitute is not installed.
  const QFontInfo font(form.font());
  EXPECT_EQ(font.family(), u8("IPAPGothic")) << "the Japanese substitute for ＭＳ Ｐゴシック";
  EXPECT_EQ(font.pixelSize(), 12);
  // A child control must end up with the same font as the window.
  EXPECT_EQ(QFontInfo(controlsOf(form).sourcePathEdit->font()).family(), u8("IPAPGothic"));
  EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("windows"));
}

TEST_F(LayoutTest, PathFieldsCannotBeTypedIntoButCanBeCopied) {
  form.show();
  for (QLineEdit* edit : {controlsOf(form).sourcePathEdit, controlsOf(form).destPathEdit}) {
    const QString before = edit->text();
    // A known text for two purposes: pasting it would show in the field, and the copy below has to
    // replace it.
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("typed"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Delete);
    // Pasting is tried besides typing and deleting, because it is another way for text to enter
    // the field.
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), before);

    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    // Select all and copy still work, so the user can take the path elsewhere.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), before);
  }
}

// The focus order, read by pressing Tab from the first field round the window.
QStringList tabRound(MainWindow& form) {
  // Needs an active window: otherwise focusWidget() is null and the next line has nothing to ask.
  controlsOf(form).sourcePathEdit->setFocus();
  QStringList visited{QApplication::focusWidget()->objectName()};
  // The limit ends the walk even if the chain never comes back to the first field; the list is
  // then too long and the comparison fails.
  for (int i = 0; i < 20; ++i) {
    // Each Tab goes to the control that has the focus at that moment, as real keys would.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    if (QApplication::focusWidget() == controlsOf(form).sourcePathEdit) break;
    visited << QApplication::focusWidget()->objectName();
  }
  return visited;
}

class TabOrderTest : public LayoutTest {
 protected:
  // Overrides the unshown window of the base fixture, since a window that is not active gives no
  // control the focus.
  void SetUp() override { ASSERT_TRUE(showActive(form)); }
};

TEST_F(TabOrderTest, VisitsTheControlsInOrderSkippingTheDisabledConvertButton) {
  // The convert button is missing as it is disabled, and the eight reduction items count as one
  // stop, at the selected one.
  EXPECT_EQ(tabRound(form), QStringList({"sourcePathEdit", "destPathEdit", "chooseSourceButton", "chooseDestButton",
                                         "qualityBar", "grayscaleCheck", "reductionItem0", "aboutButton"}));
}

TEST_F(TabOrderTest, VisitsTheConvertButtonWhenEnabledAndOnlyTheSelectedReductionItem) {
  const std::string dir = scratchDir();
  dialogs.sourceName = write24BitBitmap(dir + "/a.bmp");
  dialogs.destName = dir + "/out";
  // Both picks are needed to enable the convert button.
  QTest::mouseClick(controlsOf(form).chooseSourceButton, Qt::LeftButton);
  QTest::mouseClick(controlsOf(form).chooseDestButton, Qt::LeftButton);
  ASSERT_TRUE(controlsOf(form).convertButton->isEnabled());
  QTest::mouseClick(controlsOf(form).reductionGroup->button(5), Qt::LeftButton);
  ASSERT_EQ(controlsOf(form).reductionGroup->itemIndex(), 5);
  // The enabled button takes its place between the destination button and the quality bar, and the
  // group's stop is now item 5.
  EXPECT_EQ(tabRound(form),
            QStringList({"sourcePathEdit", "destPathEdit", "chooseSourceButton", "chooseDestButton", "convertButton",
                         "qualityBar", "grayscaleCheck", "reductionItem5", "aboutButton"}));
  // Shift+Tab goes the other way.
  controlsOf(form).aboutButton->setFocus();
  // Qt reports Shift+Tab as the key Backtab. Going back also enters the group at its selected
  // item, not at its last.
  QTest::keyClick(controlsOf(form).aboutButton, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), controlsOf(form).reductionGroup->button(5));
}

TEST_F(TabOrderTest, ArrowKeysWalkTheReductionItemsInIndexOrder) {
  struct Step {
    // The arrows follow the index, not the picture: Down from 3 crosses to 4 at the head of the
    // right column, and Right from 4 goes to 5 below it, not to another column. Both ends wrap, 7
    // down to 0 and 0 up to 7.
    Qt::Key key;
    int expected;
  } steps[] = {{Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Down, 3},  {Qt::Key_Down, 4}, {Qt::Key_Right, 5},
               {Qt::Key_Up, 4},   {Qt::Key_Left, 3}, {Qt::Key_Right, 4}, {Qt::Key_Down, 5}, {Qt::Key_Down, 6},
               {Qt::Key_Down, 7}, {Qt::Key_Down, 0}, {Qt::Key_Up, 7}};
  controlsOf(form).reductionGroup->button(0)->setFocus();
  for (const Step& step : steps) {
    QTest::keyClick(QApplication::focusWidget(), step.key);
    // Arrow keys select as they go, so selection and focus must arrive at the same item.
    EXPECT_EQ(controlsOf(form).reductionGroup->itemIndex(), step.expected);
    EXPECT_EQ(QApplication::focusWidget(), controlsOf(form).reductionGroup->button(step.expected));
  }
  // The one Tab stop of the group moved with the selection.
  EXPECT_EQ(tabRound(form).at(6), QStringLiteral("reductionItem7"));
}

TEST_F(TabOrderTest, EnterPressesOnlyTheFocusedPushButtonAndEscDoesNothing) {
  // Enter on a field: no default button takes it.
  controlsOf(form).sourcePathEdit->setFocus();
  QTest::keyClick(controlsOf(form).sourcePathEdit, Qt::Key_Return);
  QTest::keyClick(controlsOf(form).sourcePathEdit, Qt::Key_Enter);
  // Both Enter keys, the main one and the one on the keypad, must leave the dialogs unopened from
  // a field.
  EXPECT_EQ(dialogs.sourceRuns + dialogs.destRuns, 0);

  controlsOf(form).chooseDestButton->setFocus();
  QTest::keyClick(controlsOf(form).chooseDestButton, Qt::Key_Return);
  // The focused button alone reacts; the other dialog's count stays 0.
  EXPECT_EQ(dialogs.destRuns, 1);
  EXPECT_EQ(dialogs.sourceRuns, 0);
  controlsOf(form).chooseSourceButton->setFocus();
  QTest::keyClick(controlsOf(form).chooseSourceButton, Qt::Key_Enter);
  EXPECT_EQ(dialogs.sourceRuns, 1);

  // One control of each sort, since a control could handle Esc itself before the window sees it. A
  // QDialog would close on this key; this window must stay open and keep the focus where it was.
  for (QWidget* w :
       std::initializer_list<QWidget*>{controlsOf(form).sourcePathEdit, controlsOf(form).chooseSourceButton,
                                       controlsOf(form).qualityBar, controlsOf(form).grayscaleCheck}) {
    w->setFocus();
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(QApplication::focusWidget(), w);
  }
  // The two runs are those from the button presses above, so Esc opened nothing.
  EXPECT_EQ(dialogs.sourceRuns + dialogs.destRuns, 2);
  EXPECT_EQ(controlsOf(form).qualityBar->value(), 100);
}

// Expected bounds after scaling: each of left, top, width and height rounded half up.
int mulDiv(int v, int n, int d) { return (v * n + d / 2) / d; }

TEST(TextHeight, FollowsTheScreenDensityRoundedHalfUp) {
  // The height is 12 * dpi / 96, rounded half up: 100 dpi gives 12.5 and so 13, while 97 gives
  // 12.125 and stays 12.
  const struct {
    double dpi;
    int height;
  } cases[] = {{96, 12}, {72, 9}, {97, 12}, {100, 13}, {120, 15}, {144, 18}, {192, 24}};
  for (const auto& c : cases) EXPECT_EQ(textHeightForDpi(c.dpi), c.height) << c.dpi;
}

TEST(ScreenScaling, FontThenEveryBoundScaleByTheNewTextHeight) {
  // Two densities give whole ratios to 96, 100 gives a height that had to be rounded, and 72 makes
  // the window smaller.
  for (const double dpi : {120.0, 144.0, 100.0, 72.0}) {
    SCOPED_TRACE(dpi);
    FakeDialogs dialogs;
    MainWindow form(dialogs);
    form.scaleToDpi(dpi);
    // All bounds scale by this rounded height over 12, not by dpi / 96. At 100 dpi the width is
    // 465 * 13 / 12 = 503.75, so 504; by the density it would be 484.
    const int h = textHeightForDpi(dpi);
    EXPECT_EQ(form.font().pixelSize(), h);
    EXPECT_EQ(QFontInfo(controlsOf(form).sourceCaption->font()).pixelSize(), h);
    // At 120 dpi the height is 15: 465 * 15 / 12 = 581.25 gives 581, and 250 * 15 / 12 = 312.5
    // gives 313.
    EXPECT_EQ(form.size(), QSize(mulDiv(465, h, 12), mulDiv(250, h, 12)));
    // The size limits must scale too, or the old maximum would hold the window at its former size.
    EXPECT_EQ(form.maximumSize(), form.size());
    EXPECT_EQ(form.pos(), QPoint(232, 136)) << "the window's own position is not scaled";
    for (const ControlRow& row : kLayout) {
      SCOPED_TRACE(row.name);
      QWidget* w = form.findChild<QWidget*>(QString::fromLatin1(row.name));
      // Width and height are rounded by themselves, not taken from scaled edges: a button 30 wide
      // becomes 37.5, so 38, at a text height of 15.
      const QRect scaled(mulDiv(row.left, h, 12), mulDiv(row.top, h, 12), mulDiv(row.width, h, 12),
                         mulDiv(row.height, h, 12));
      auto* label = qobject_cast<QLabel*>(w);
      if (!label || label->text().isEmpty()) {
        EXPECT_EQ(w->geometry(), scaled);
      } else if (label->alignment() & Qt::AlignRight) {
        // The edge is the scaled left plus the scaled width. At a text height of 15 that is 256 +
        // 23 = 279 for the quality number, whatever width its text takes.
        EXPECT_EQ(w->x() + w->width(), scaled.x() + scaled.width());
        EXPECT_EQ(w->size(), label->sizeHint());
      } else {
        EXPECT_EQ(w->pos(), scaled.topLeft());
      }
    }
    // The items have no rows in the table because the group arranges them itself, so it is only
    // required that they still lie inside it.
    for (int i = 0; i < controlsOf(form).reductionGroup->count(); ++i) {
      EXPECT_TRUE(
          controlsOf(form).reductionGroup->rect().contains(controlsOf(form).reductionGroup->button(i)->geometry()))
          << i;
    }
  }
}

TEST(ScreenScaling, At96DpiNothingMoves) {
  FakeDialogs dialogs;
  MainWindow form(dialogs);
  const QRect before = controlsOf(form).aboutButton->geometry();
  // 96 dpi gives the text height 12 and so a factor of 12 / 12, which must return each bound
  // without a rounding error.
  form.scaleToDpi(96);
  EXPECT_EQ(controlsOf(form).aboutButton->geometry(), before);
  EXPECT_EQ(form.size(), QSize(465, 250));
}

}  // namespace
}  // namespace kastelmo::test
