// The main window's wiring through real input: the enable rule, the
// grayscale coupling, the quality label under keys and the mouse, the focus
// after a conversion, the completion box and the error box.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>

#include "UiTestSupport.h"
#include "ui/AboutBox.h"
#include "ui/BatchWindow.h"
#include "ui/Controls.h"
#include "ui/ErrorBox.h"
#include "ui/MainWindow.h"

namespace kastelmo::test {
namespace {

// Drives a real MainWindow with synthetic mouse, key, wheel and drag events, then reads back the
// controls, the controller's state and the files written. The base fixture makes a scratch
// directory and an active window; fake dialogs supply the picked names, so a test sets those names
// before it clicks. Where a modal box or dialog is expected, the code that closes it is armed
// before the action that opens it. Conversions are followed by waitForConversion before their
// results are read. QualityTest and DropTest extend the fixture with scroll bar geometry and with
// drag and drop events.
class HandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratchDir();
    // Focus and key checks need an active window: without one QApplication::focusWidget() is null.
    // A fatal failure here makes the framework skip the test body.
    ASSERT_TRUE(showActive(form));
  }

  // With no position given, the click lands on the middle of the widget. Directly connected
  // handlers run inside this call, so a modal dialog opened by one holds the call until something
  // closes the dialog.
  void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }
  // Converts to UTF-8, so label texts compare directly with the Japanese literals below.
  std::string label(QLabel* l) { return l->text().toStdString(); }

  // Has no trailing slash; the tests add "/" and a name.
  std::string dir;
  // Must stay declared before the window: members are built in order and destroyed in reverse, so
  // the window's dialogs exist for as long as the window does.
  FakeDialogs dialogs;
  MainWindow form{dialogs};
};

// The enable rule itself is the controller's (tests/core); here the button follows it.
TEST_F(HandlerTest, ConvertButtonFollowsThePicksMadeThroughTheButtons) {
  dialogs.sourceName = write24BitBitmap(dir + "/a.bmp");
  dialogs.destName = dir + "/out";
  // The destination comes first on purpose: one name must leave the button disabled, and the
  // source added next completes the pair.
  click(controlsOf(form).chooseDestButton);
  EXPECT_FALSE(controlsOf(form).convertButton->isEnabled()) << "a destination alone";
  click(controlsOf(form).chooseSourceButton);
  EXPECT_TRUE(controlsOf(form).convertButton->isEnabled());
  // One run per click: neither pick opens the other's dialog or asks twice.
  EXPECT_EQ(dialogs.sourceRuns, 1);
  EXPECT_EQ(dialogs.destRuns, 1);
}

TEST_F(HandlerTest, CancelAtFirstUseLeavesEveryControlAsItWas) {
  // The fields start with prompt texts, not empty, so their texts are taken before the clicks and
  // compared afterwards. The fake dialogs have no names set here and so give back no file.
  const QString edit1 = controlsOf(form).sourcePathEdit->text(), edit2 = controlsOf(form).destPathEdit->text();
  click(controlsOf(form).chooseSourceButton);
  click(controlsOf(form).chooseDestButton);
  // The run counts prove that the clicks reached the dialogs. Without them, buttons wired to
  // nothing would pass the checks below too.
  EXPECT_EQ(dialogs.sourceRuns, 1);
  EXPECT_EQ(dialogs.destRuns, 1);
  EXPECT_EQ(controlsOf(form).sourcePathEdit->text(), edit1);
  EXPECT_EQ(controlsOf(form).destPathEdit->text(), edit2);
  EXPECT_EQ(controlsOf(form).sourceInfoLabel->text(), QString());
  EXPECT_EQ(controlsOf(form).resultLabel->text(), QString());
  EXPECT_FALSE(controlsOf(form).convertButton->isEnabled());
}

TEST_F(HandlerTest, PicksFillTheFieldsAndTheInformationLine) {
  dialogs.sourceName = write24BitBitmap(dir + "/a.bmp");
  dialogs.destName = dir + "/out.jpg";
  click(controlsOf(form).chooseSourceButton);
  EXPECT_EQ(controlsOf(form).sourcePathEdit->text().toStdString(), dialogs.sourceName);
  // The bitmap written is so small that its size in kilobytes shows as 0.
  EXPECT_EQ(label(controlsOf(form).sourceInfoLabel), "24 ビットのビットマップファイルです(0KB)");
  EXPECT_EQ(controlsOf(form).sourceInfoLabel->size(), controlsOf(form).sourceInfoLabel->sizeHint())
      << "the label grew to its text";
  // The growing label keeps its top left corner; (9, 51) is also its place while it is empty.
  EXPECT_EQ(controlsOf(form).sourceInfoLabel->pos(), QPoint(9, 51));
  click(controlsOf(form).chooseDestButton);
  // The extension is added without regard to one already there: "out.jpg" becomes "out.jpg.jpg",
  // just as "out" becomes "out.jpg" in the conversion tests.
  EXPECT_EQ(controlsOf(form).destPathEdit->text().toStdString(), dir + "/out.jpg.jpg");
  // QLineEdit::setText leaves the cursor at the end, which would scroll a long path to its tail,
  // so the cursor has to be moved back to 0 after the text is set.
  EXPECT_EQ(controlsOf(form).destPathEdit->cursorPosition(), 0) << "the field shows the start of the path";
}

TEST_F(HandlerTest, GrayscaleForcesTheReductionLocksTheGroupAndUncheckingReturnsToNone) {
  // Before any source the palette flag is false: "24 ビット" (the coupling itself is tested in tests/core).
  click(controlsOf(form).grayscaleCheck);
  EXPECT_TRUE(controlsOf(form).grayscaleCheck->isChecked());
  // Index 6 is the 24 bit item and index 0 is no reduction.
  EXPECT_EQ(controlsOf(form).reductionGroup->itemIndex(), 6);
  EXPECT_FALSE(controlsOf(form).reductionGroup->isEnabled());
  // Disabling a group box disables its children, so the eight radio buttons must report it
  // themselves, not just their parent.
  for (int i = 0; i < 8; ++i)
    EXPECT_FALSE(controlsOf(form).reductionGroup->button(i)->isEnabled()) << "greyed item " << i;
  // The locked group takes no clicks.
  click(controlsOf(form).reductionGroup->button(2));
  // A disabled widget ignores mouse presses, so item 2 is not selected and the forced item stays.
  EXPECT_EQ(controlsOf(form).reductionGroup->itemIndex(), 6);
  click(controlsOf(form).grayscaleCheck);
  EXPECT_FALSE(controlsOf(form).grayscaleCheck->isChecked());
  // Unchecking selects item 0 and unlocks the group in one step.
  EXPECT_EQ(controlsOf(form).reductionGroup->itemIndex(), 0);
  EXPECT_TRUE(controlsOf(form).reductionGroup->isEnabled());

  // Space on the box reaches the controller too.
  controlsOf(form).grayscaleCheck->setFocus();
  // The same round trip by keyboard: the first Space checks the box and forces item 6, the second
  // unchecks it and returns to item 0.
  QTest::keyClick(controlsOf(form).grayscaleCheck, Qt::Key_Space);
  EXPECT_EQ(controlsOf(form).reductionGroup->itemIndex(), 6);
  QTest::keyClick(controlsOf(form).grayscaleCheck, Qt::Key_Space);
  EXPECT_EQ(controlsOf(form).reductionGroup->itemIndex(), 0);
  // The last check asks the controller's state and not the widget, so the two cannot have drifted
  // apart unnoticed.
  EXPECT_EQ(form.state().reduction, Reduction::None);
}

TEST_F(HandlerTest, ReductionChosenByTheUserReachesTheConversion) {
  dialogs.sourceName = write24BitBitmap(dir + "/a.bmp", 16, 16);
  dialogs.destName = dir + "/out";
  click(controlsOf(form).chooseSourceButton);
  click(controlsOf(form).chooseDestButton);
  // Item 1 is the 1 bit entry, which must arrive in the state as Reduction::Bit1 further down.
  click(controlsOf(form).reductionGroup->button(1));
  click(controlsOf(form).convertButton);
  // The completion, the state and the output file are looked at only after this wait has returned.
  waitForConversion(form);
  ASSERT_EQ(dialogs.completions.size(), 1u);
  EXPECT_EQ(form.state().reduction, Reduction::Bit1);
  // The destination was picked as "out", so the file on disk carries the added extension.
  EXPECT_TRUE(std::filesystem::exists(dir + "/out.jpg"));
}

// The quality bar under input: every step and the closing end of scroll
// reach the controller, and the label shows the position.
class QualityTest : public HandlerTest {
 protected:
  // The base setup has to run first: the bar belongs to the window it shows, and focus takes
  // effect only in an active window.
  void SetUp() override {
    HandlerTest::SetUp();
    bar = controlsOf(form).qualityBar;
    bar->setFocus();
  }

  // Moves the bar from code (which raises no notification) and checks that.
  void setFromCode(int position) {
    // The spy is local, so it counts just this one change. Because nothing is notified, the
    // quality label keeps its old number after this call; a test that needs the two to agree emits
    // scroll itself.
    QSignalSpy spy(bar, &QualityScrollBar::scroll);
    bar->setValue(position);
    EXPECT_EQ(spy.count(), 0);
  }

  // Gives the rectangle of one part of the bar, in the bar's own coordinates, as its style lays it
  // out. The option copies the bar's present range, steps and position, so the thumb's rectangle
  // is true only until the bar moves and must be asked for again after a step.
  QRect part(QStyle::SubControl sc) {
    QStyleOptionSlider o;
    o.initFrom(bar);
    o.orientation = Qt::Horizontal;
    o.minimum = bar->minimum();
    o.maximum = bar->maximum();
    o.pageStep = bar->pageStep();
    o.singleStep = bar->singleStep();
    // The style places the thumb by the slider position, so this line is what makes the rectangle
    // follow the bar.
    o.sliderPosition = o.sliderValue = bar->sliderPosition();
    o.subControls = QStyle::SC_All;
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &o, sc, bar);
  }

  // Belongs to the window; the fixture only borrows it, and it is null until SetUp has run.
  QualityScrollBar* bar = nullptr;
};

TEST_F(QualityTest, KeysMoveTheBarAndTheLabelFollows) {
  // Left and Up lower the value, Right and Down raise it, by 1; the page keys move by 5. Results
  // are held to 1..100: PageDown from 98 would give 103 and stops at 100, PageUp from 3 would give
  // -2 and stops at 1.
  const struct {
    int start;
    Qt::Key key;
    int expected;
  } cases[] = {
      {50, Qt::Key_Left, 49},    {50, Qt::Key_Right, 51},    {50, Qt::Key_Up, 49},  {50, Qt::Key_Down, 51},
      {50, Qt::Key_PageUp, 45},  {50, Qt::Key_PageDown, 55}, {50, Qt::Key_Home, 1}, {50, Qt::Key_End, 100},
      {100, Qt::Key_Right, 100}, {1, Qt::Key_Home, 1},       {1, Qt::Key_Left, 1},  {98, Qt::Key_PageDown, 100},
      {3, Qt::Key_PageUp, 1},    {100, Qt::Key_End, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << " key " << QKeySequence(c.key).toString().toStdString());
    // Each case starts from its own position, so no result depends on the case before it.
    setFromCode(c.start);
    emit bar->scroll(c.start);  // the label as a notification at the start position leaves it
    // Created after the notification emitted by hand above, so that one is not counted among the
    // key's own.
    QSignalSpy spy(bar, &QualityScrollBar::scroll);
    QTest::keyPress(bar, c.key);
    // Also holds where the bar cannot move: Right at 100 still raises one notification, with the
    // position unchanged.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(label(controlsOf(form).qualityValueLabel), std::to_string(c.expected)) << "follows on the key press";
    QTest::keyRelease(bar, c.key);
    // Fatal on purpose, because the next line reads the second entry of the spy.
    ASSERT_EQ(spy.count(), 2) << "the end of scroll on release";
    EXPECT_EQ(spy.at(1).at(0).toInt(), c.expected) << "the end of scroll keeps the position";
    EXPECT_EQ(bar->value(), c.expected);
    EXPECT_EQ(label(controlsOf(form).qualityValueLabel), std::to_string(c.expected));
    // The label, the bar and the controller must all end on the same number.
    EXPECT_EQ(form.state().quality, c.expected);
  }
}

TEST_F(QualityTest, LabelKeepsItsRightEdgeAsTheNumberShrinks) {
  // Taken while the label shows "100", its widest text. The edge is x plus width, so a narrower
  // text has to move x to the right by as much as the width shrinks.
  const int right = controlsOf(form).qualityValueLabel->x() + controlsOf(form).qualityValueLabel->width();
  // The three keys give 1, 6 and 100, so the label shrinks to one digit and later grows back to
  // three.
  for (Qt::Key key : {Qt::Key_Home, Qt::Key_PageDown, Qt::Key_End}) {
    QTest::keyClick(bar, key);
    EXPECT_EQ(controlsOf(form).qualityValueLabel->x() + controlsOf(form).qualityValueLabel->width(), right)
        << controlsOf(form).qualityValueLabel->text().toStdString();
    EXPECT_EQ(controlsOf(form).qualityValueLabel->size(), controlsOf(form).qualityValueLabel->sizeHint());
  }
  QTest::keyClick(bar, Qt::Key_Home);
  // The edge checks would also pass for a label that never changed its width; this one shows that
  // it really shrank.
  EXPECT_LT(controlsOf(form).qualityValueLabel->width(), 12) << "one digit";
}

TEST_F(QualityTest, ArrowButtonsAndTroughClicksStepByOneAndFive) {
  // The expected values form a chain from here: 50, left arrow 49, right arrow 50, trough left 45,
  // trough right 50. Reordering the cases changes their results.
  setFromCode(50);
  // The arrow buttons stay where they are while the bar moves, so their rectangles are computed
  // once and reused.
  const QRect sub = part(QStyle::SC_ScrollBarSubLine), add = part(QStyle::SC_ScrollBarAddLine);
  const struct {
    const char* what;
    // A function and not a point, because the thumb moves between the cases: the trough positions
    // must be worked out right before their click. They lie 10 pixels outside the thumb, at half
    // the height of the 16 pixel bar.
    std::function<QPoint()> where;
    int expected;
  } cases[] = {
      {"left arrow", [&] { return sub.center(); }, 49},
      {"right arrow", [&] { return add.center(); }, 50},
      {"trough left of the thumb", [&] { return QPoint(part(QStyle::SC_ScrollBarSlider).left() - 10, 8); }, 45},
      {"trough right of the thumb", [&] { return QPoint(part(QStyle::SC_ScrollBarSlider).right() + 10, 8); }, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QSignalSpy spy(bar, &QualityScrollBar::scroll);
    // Press and release follow at once, so a held button's automatic repeat has no time to add
    // steps.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, c.where());
    EXPECT_EQ(bar->value(), c.expected);
    EXPECT_EQ(label(controlsOf(form).qualityValueLabel), std::to_string(c.expected));
    // Both notifications carry the new position: the one for the step and the one that closes the
    // scroll when the button is released.
    ASSERT_EQ(spy.count(), 2) << "one step and the end of scroll";
    EXPECT_EQ(spy.at(0).at(0).toInt(), c.expected);
    EXPECT_EQ(spy.at(1).at(0).toInt(), c.expected);
  }
  // At the end of the range the right arrow changes nothing.
  setFromCode(100);
  // Brings the label to 100 as well, since the call above moves the bar silently and leaves the
  // label at 50.
  emit bar->scroll(100);
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, add.center());
  EXPECT_EQ(bar->value(), 100);
  EXPECT_EQ(label(controlsOf(form).qualityValueLabel), "100");
}

TEST_F(QualityTest, LabelFollowsTheThumbDuringADrag) {
  // Starts at the right end so that the thumb has the whole trough to its left to travel.
  setFromCode(100);
  const QPoint start = part(QStyle::SC_ScrollBarSlider).center();
  QSignalSpy spy(bar, &QualityScrollBar::scroll);
  QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, start);
  std::vector<std::string> seen;
  // Five moves, to 10, 45, 80, 115 and 150 pixels left of the start. The distances count from the
  // pressed point, not from the move before.
  for (int dx = 10; dx <= 150; dx += 35) {
    // Built by hand so that it states the left button as held; a scroll bar ignores moves during
    // which the button is not down.
    QMouseEvent move(QEvent::MouseMove, QPointF(start.x() - dx, start.y()),
                     bar->mapToGlobal(QPointF(start.x() - dx, start.y())), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    // Compared with sliderPosition, the thumb's place during the drag, before the button is let
    // go.
    EXPECT_EQ(label(controlsOf(form).qualityValueLabel), std::to_string(bar->sliderPosition())) << "during the drag";
    seen.push_back(label(controlsOf(form).qualityValueLabel));
  }
  const int dropped = bar->sliderPosition();
  // Released at the point of the last move, so that the release itself does not shift the thumb
  // and the value must equal the position noted above.
  QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(start.x() - 150, start.y()));
  // 150 pixels of a 220 pixel wide bar take the thumb well past the middle, so a value still above
  // 50 would mean that the drag was not followed.
  EXPECT_LT(dropped, 50);
  EXPECT_EQ(bar->value(), dropped);
  EXPECT_EQ(label(controlsOf(form).qualityValueLabel), std::to_string(dropped));
  // Five moves and one end make six; pressing the thumb raises nothing by itself.
  EXPECT_EQ(static_cast<int>(spy.count()), static_cast<int>(seen.size()) + 1) << "each step and the end of scroll";
  // A set drops repeated texts, so equal sizes mean that no two moves left the same number in the
  // label.
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size()) << "a new number each step";
}

TEST_F(QualityTest, TheWheelDoesNotMoveTheBarAndCodeRaisesNoNotification) {
  setFromCode(50);
  QSignalSpy spy(bar, &QualityScrollBar::scroll);
  // A delta of -120 is one notch towards the user, which an ordinary QScrollBar would answer by
  // moving.
  QWheelEvent wheel(QPointF(50, 8), bar->mapToGlobal(QPointF(50, 8)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(bar, &wheel);
  EXPECT_EQ(bar->value(), 50);
  EXPECT_EQ(spy.count(), 0);
  // The bar stands at 50 while the label still shows the 100 it had when the window opened,
  // because neither the change from code nor the wheel notified anyone.
  EXPECT_EQ(label(controlsOf(form).qualityValueLabel), "100") << "the label changes only through a scroll notification";
}

TEST_F(HandlerTest, ConversionTakesTheQualityAndLeavesNoControlFocused) {
  dialogs.sourceName = write24BitBitmap(dir + "/a.bmp");
  dialogs.destName = dir + "/out";
  click(controlsOf(form).chooseSourceButton);
  click(controlsOf(form).chooseDestButton);
  controlsOf(form).qualityBar->setFocus();
  // One page up from the initial 100 gives 95, the number expected in the result line below.
  QTest::keyClick(controlsOf(form).qualityBar, Qt::Key_PageUp);
  controlsOf(form).convertButton->setFocus();
  // Started by key, so the button surely has the focus when the conversion disables it; that is
  // what puts the focus checks below to work.
  QTest::keyClick(controlsOf(form).convertButton, Qt::Key_Space);
  waitForConversion(form);
  // Comparing the whole list also fixes the count: one completion message and no second one.
  ASSERT_EQ(dialogs.completions, std::vector<std::string>{"変換が完了しました"});
  EXPECT_EQ(form.findChild<QProgressDialog*>(), nullptr) << "no progress box for a usual picture";
  EXPECT_EQ(label(controlsOf(form).resultLabel), "(直前変換後のサイズ：0KB／圧縮率：95)");
  EXPECT_EQ(controlsOf(form).resultLabel->pos(), QPoint(120, 76));
  // Like the source information, the result line grows to its text from a fixed corner.
  EXPECT_EQ(controlsOf(form).resultLabel->size(), controlsOf(form).resultLabel->sizeHint());
  EXPECT_TRUE(controlsOf(form).convertButton->isEnabled());
  EXPECT_FALSE(controlsOf(form).convertButton->hasFocus()) << "enabling again gives no focus back";
  // With no child focused, focusWidget() of the window is the window itself. Focus that had jumped
  // to the next control would show up here.
  EXPECT_EQ(form.focusWidget(), &form) << "no control has the focus";
  // Tab starts again at the first control.
  QTest::keyClick(&form, Qt::Key_Tab);
  // The key above went to the window, and focus enters the tab chain at its first field.
  EXPECT_EQ(QApplication::focusWidget(), controlsOf(form).sourcePathEdit);
}

TEST_F(HandlerTest, CompletionBoxIsPlainOwnedByTheWindowWithTheResultBehindIt) {
  // The window's own dialogs and boxes; the picks go straight to the core state.
  MainWindow window;
  ASSERT_TRUE(showActive(window));
  const std::string source = write24BitBitmap(dir + "/a.bmp");
  // Registered before the click because the dialog blocks inside it; the callback fills in the
  // name and accepts, which lets the click return.
  whenModal<QFileDialog>([&](QFileDialog* d) {
    // The name field is found by the object name it has in Qt's own widget dialog; a native
    // platform dialog has no such child.
    d->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(source));
    // Called through the meta object because accept() is protected in QFileDialog.
    QMetaObject::invokeMethod(d, "accept");
  });
  click(controlsOf(window).chooseSourceButton);
  whenModal<QFileDialog>([&](QFileDialog* d) {
    d->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(dir + "/out"));
    QMetaObject::invokeMethod(d, "accept");
  });
  click(controlsOf(window).chooseDestButton);
  // Fatal, because a disabled button would start no conversion and the rest would wait for a box
  // that cannot come.
  ASSERT_TRUE(controlsOf(window).convertButton->isEnabled());

  BoxSeen box;
  QString resultBehind;
  // Starts at the value the test does not expect, so a callback that never ran is noticed.
  bool convertEnabledBehind = true;
  // The callback reads the window while the box is still open; once it is closed, the button is
  // enabled again and that moment is gone.
  closeNextBox(box, [&] {
    resultBehind = controlsOf(window).resultLabel->text();
    convertEnabledBehind = controlsOf(window).convertButton->isEnabled();
  });
  click(controlsOf(window).convertButton);
  waitForConversion(window);
  ASSERT_TRUE(box.seen);
  EXPECT_EQ(box.text, u8("変換が完了しました"));
  EXPECT_EQ(box.caption, u8("Kastelmo"));
  EXPECT_EQ(box.icon, QMessageBox::NoIcon);
  // The owner is this window and not the fixture's, which is open at the same time.
  EXPECT_EQ(box.owner, &window);
  EXPECT_TRUE(box.okOnly);
  EXPECT_TRUE(resultBehind.startsWith(u8("(直前変換後のサイズ："))) << resultBehind.toStdString();
  EXPECT_FALSE(convertEnabledBehind) << "disabled while the box is open";
  EXPECT_TRUE(controlsOf(window).convertButton->isEnabled());
  EXPECT_FALSE(controlsOf(window).convertButton->hasFocus());
  EXPECT_TRUE(std::filesystem::exists(dir + "/out.jpg"));
}

TEST_F(HandlerTest, FailingSourcePickShowsTheErrorBoxOverTheStateItLeft) {
  // A good pick and a conversion first, so that there is a result line to clear.
  dialogs.sourceName = write24BitBitmap(dir + "/good.bmp");
  dialogs.destName = dir + "/out";
  click(controlsOf(form).chooseSourceButton);
  click(controlsOf(form).chooseDestButton);
  click(controlsOf(form).convertButton);
  waitForConversion(form);
  ASSERT_FALSE(controlsOf(form).resultLabel->text().isEmpty());
  const QString infoBefore = controlsOf(form).sourceInfoLabel->text();

  // The name ends in .bmp but the content is plain text, so the content has to be what is refused.
  const std::string text = dir + "/notes.bmp";
  std::ofstream(text) << "This is a text file, not a bitmap.\n";
  dialogs.sourceName = text;
  BoxSeen box;
  QString edit1Behind, label6Behind;
  // Reads both fields under the open box, to show which steps were already done when the error was
  // reported.
  closeNextBox(box, [&] {
    edit1Behind = controlsOf(form).sourcePathEdit->text();
    label6Behind = controlsOf(form).resultLabel->text();
  });
  // Returns only when the box has been closed, so what follows sees the window after the error.
  click(controlsOf(form).chooseSourceButton);
  ASSERT_TRUE(box.seen);
  EXPECT_EQ(box.text, u8("ビットマップイメージが不正です.")) << "with the full stop";
  EXPECT_EQ(box.caption, u8("Kastelmo"));
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.owner, &form);
  EXPECT_TRUE(box.okOnly);
  EXPECT_EQ(box.buttonCount, 1);
  // Behind the box: the steps done before the error stand.
  EXPECT_EQ(edit1Behind.toStdString(), text);
  // The result of the earlier conversion is cleared before the bad file is reported, while the
  // information line below stays that of the good file.
  EXPECT_EQ(label6Behind, QString());
  // The rest keeps its state, and the program goes on.
  EXPECT_EQ(controlsOf(form).sourceInfoLabel->text(), infoBefore);
  EXPECT_TRUE(controlsOf(form).convertButton->isEnabled());
  // Home takes the bar to 1, and the label following it shows that the window still handles input
  // after the error.
  QTest::keyClick(controlsOf(form).qualityBar, Qt::Key_Home);
  EXPECT_EQ(controlsOf(form).qualityValueLabel->text(), QStringLiteral("1"));
}

TEST_F(HandlerTest, ErrorBoxShowsAPathAsTextNotMarkup) {
  // Never created, so opening it fails. The name holds tags and an ampersand, which rich text
  // would swallow or turn into formatting.
  const std::string missing = dir + "/<b>bold</b> & <i>more</i>.bmp";
  dialogs.sourceName = missing;
  BoxSeen box;
  closeNextBox(box);
  click(controlsOf(form).chooseSourceButton);
  ASSERT_TRUE(box.seen);
  EXPECT_EQ(box.text.toStdString(), "ファイル " + missing + " は開けません.");
  // QMessageBox by default guesses whether its text is markup, so the plain format has to be set
  // for such a name to appear letter by letter.
  EXPECT_EQ(box.format, Qt::PlainText);
  // The path field shows the name even though the file could not be opened.
  EXPECT_EQ(controlsOf(form).sourcePathEdit->text().toStdString(), missing);
}

// A handler that throws something none of the program's errors is (a
// library's own exception, anything at all) shows the error box and the
// state; the program goes on.
TEST_F(HandlerTest, AnythingAHandlerThrowsShowsTheErrorBox) {
  // The first handler throws a standard exception, the second an int, which has no what() and
  // which only a catch-all clause can take. Both must end in the same message.
  const std::function<void()> handlers[] = {[] { throw std::logic_error("a check no one foresaw"); },
                                            [] { throw 42; }};
  for (const auto& handler : handlers) {
    BoxSeen box;
    closeNextBox(box);
    bool shown = false;
    // The false result tells the caller that the handler failed; the last argument is the function
    // that brings the window up to date with the state.
    EXPECT_FALSE(runHandler(&form, handler, [&] { shown = true; }));
    ASSERT_TRUE(box.seen);
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.text, u8("予期しないエラーが発生しました."));
    EXPECT_TRUE(shown) << "the state is shown under the box";
  }
}

TEST_F(HandlerTest, FailedConversionReportsAndLeavesTheConvertButtonDisabled) {
  dialogs.sourceName = write24BitBitmap(dir + "/a.bmp");
  // The pick itself is accepted, for the button can be pressed below; the missing folder makes the
  // conversion fail, not the choice.
  dialogs.destName = dir + "/no such folder/out";
  click(controlsOf(form).chooseSourceButton);
  click(controlsOf(form).chooseDestButton);
  controlsOf(form).convertButton->setFocus();
  BoxSeen box;
  // Starts as false so that the check fails if no box ever opened.
  bool disabledBehind = false;
  closeNextBox(box, [&] { disabledBehind = !controlsOf(form).convertButton->isEnabled(); });
  // Return presses the push button because it has the focus; there is no default button to take
  // the key.
  QTest::keyClick(controlsOf(form).convertButton, Qt::Key_Return);
  waitForConversion(form);
  ASSERT_TRUE(box.seen);
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_TRUE(box.text.endsWith(u8("."))) << box.text.toStdString();
  EXPECT_TRUE(disabledBehind);
  // Unlike after a completed conversion, the button stays disabled when the box is gone.
  EXPECT_FALSE(controlsOf(form).convertButton->isEnabled());
  // A failure reports through the error box alone, with no completion message besides.
  EXPECT_TRUE(dialogs.completions.empty());
  EXPECT_EQ(form.focusWidget(), &form) << "the disabled button did not hand the focus on";
  // A new destination pick enables it again.
  dialogs.destName = dir + "/out";
  click(controlsOf(form).chooseDestButton);
  EXPECT_TRUE(controlsOf(form).convertButton->isEnabled());
}

TEST_F(HandlerTest, VersionButtonShowsTheAboutBoxModally) {
  // A plain dialog stands in for the about box, so only the way it is shown is under test. It is
  // destroyed at the end of the test, before its parent window, and so leaves the parent's
  // children in time.
  QDialog about(&form);
  form.setAboutBox(&about);
  bool shownModal = false;
  // Matches this very dialog and not a type, so another modal window could not be taken for it.
  whenModal([&](QWidget* w) { return w == &about; },
            [&](QWidget*) {
              // Read while the click is still held up by the dialog; afterwards the dialog is
              // hidden and both conditions are false.
              shownModal = about.isVisible() && QApplication::activeModalWidget() == &about;
              about.reject();
            });
  click(controlsOf(form).aboutButton);
  EXPECT_TRUE(shownModal);
  EXPECT_FALSE(about.isVisible());
}

// Nothing the first paint can do without: the file dialogs and the about box
// are made when first used, once.
TEST_F(HandlerTest, DialogsAndAboutBoxAreMadeAtTheirFirstUse) {
  // Uses its own dialogs, since with the fakes there would be no QFileDialog to look for.
  MainWindow fresh;
  fresh.show();
  EXPECT_EQ(fresh.findChild<QFileDialog*>(), nullptr);
  EXPECT_EQ(fresh.findChild<AboutBox*>(), nullptr);
  // The second round is the point: the counts must still be 1, so the objects from the first use
  // are shown again and not made anew.
  for (int use = 0; use < 2; ++use) {
    // Rejecting is a cancel, so no file is read and the next round meets the same state.
    whenModal<QFileDialog>([](QFileDialog* d) { d->reject(); });
    click(controlsOf(fresh).chooseSourceButton);
    whenModal<AboutBox>([](AboutBox* box) { box->reject(); });
    click(controlsOf(fresh).aboutButton);
    EXPECT_EQ(fresh.findChildren<SourceFileDialog*>().size(), 1);
    EXPECT_EQ(fresh.findChildren<AboutBox*>().size(), 1);
  }
  EXPECT_EQ(fresh.findChildren<DestFileDialog*>().size(), 0) << "the destination dialog was not used";
}

// Drags carrying |urls| over the window: whether the window takes them, and
// (when it does) the drop.
class DropTest : public HandlerTest {
 protected:
  // Sends the event straight to the window, with no platform drag behind it. Drop events start out
  // as ignored, so true means that the window accepted it.
  bool dragEnter(const QList<QUrl>& urls) {
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(200, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    return enter.isAccepted();
  }
  // Drops as a file manager does; whether the window took the drop. The
  // window answers the drop before it reads the file.
  bool drop() {
    // Carries the urls of the last dragEnter, and is sent whether or not that drag was accepted,
    // so the window's drop handler is tested in its own right.
    QDropEvent event(QPointF(200, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &event);
    // The action must still be a copy: a source told that its file was moved may delete it.
    return event.isAccepted() && event.dropAction() == Qt::CopyAction;
  }
  // From here on, an error box (a file not found by the name taken) is noted
  // in |boxText| and closed, so that a wrong name fails the test, not hangs it.
  void watchForBoxes() {
    boxText.clear();
    QObject::connect(&boxWatch, &QTimer::timeout, [this] {
      // The timer also fires inside the box's own event loop, which is why a box that blocks the
      // test can be seen and closed from here.
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->isVisible()) {
        boxText = box->text();
        box->button(QMessageBox::Ok)->click();
      }
    });
    // Polls every 10 ms until the fixture is destroyed.
    boxWatch.start(10);
  }
  // Empty means that no box has been seen since watching began.
  QString boxText;
  QTimer boxWatch;
  // Waits for a dropped file to be read; false if it never was.
  bool dropTaken() {
    const QString prompt = u8("変換するビットマップファイルを選択してください");
    return QTest::qWaitFor([&] { return controlsOf(form).sourcePathEdit->text() != prompt; }, 5000);
  }
  // A member because the events hold just a pointer to it, and the drop follows the drag in a
  // separate call.
  QMimeData mime;
};

TEST_F(DropTest, OneLocalFileIsPickedAsTheSourceDialogWouldPickIt) {
  // The core gets the file system's name for the file, whatever its characters.
  for (const std::string name : {"dropped.bmp", "写真 ①.bmp"}) {
    SCOPED_TRACE(name);
    // The second name has a space, kanji and a circled digit, and must come through as the same
    // UTF-8 bytes. Both files go to one window, so the second drop replaces the first source.
    const std::string source = write24BitBitmap(dir + "/" + name);
    ASSERT_TRUE(dragEnter({QUrl::fromLocalFile(QString::fromUtf8(source))}));
    EXPECT_TRUE(drop());
    // The file is read once the drop has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.state().sourcePath == source; }, 5000));
    EXPECT_EQ(controlsOf(form).sourcePathEdit->text(), QString::fromUtf8(source));
    EXPECT_EQ(label(controlsOf(form).sourceInfoLabel), "24 ビットのビットマップファイルです(0KB)");
    EXPECT_EQ(dialogs.sourceName, source) << "the source dialog remembers the dropped file";
  }
  EXPECT_EQ(dialogs.sourceRuns, 0) << "no dialog opened";
  EXPECT_TRUE(form.state().sourceChosen);
}

TEST_F(DropTest, ABadFileShowsTheErrorBoxAsAPickWouldOnceTheDropHasEnded) {
  const std::string text = dir + "/notes.bmp";
  std::ofstream(text) << "plain text, not a bitmap";
  ASSERT_TRUE(dragEnter({QUrl::fromLocalFile(QString::fromStdString(text))}));
  BoxSeen box;
  bool dropEnded = false;
  // The check runs when the box opens, so it catches a file read from inside the drop event.
  closeNextBox(box, [&] { EXPECT_TRUE(dropEnded) << "the box opened while the drop was still under way"; });
  // The drag's source waits for the drop's answer: it comes before the box.
  EXPECT_TRUE(drop());
  // Set after drop() has returned; a box opened during the call would still have found it false.
  dropEnded = true;
  EXPECT_FALSE(box.seen);
  // Waiting runs the event loop, which gives the postponed reading of the file its turn.
  ASSERT_TRUE(QTest::qWaitFor([&] { return box.seen; }, 5000)) << "no error box";
  EXPECT_EQ(box.text, u8("ビットマップイメージが不正です."));
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(controlsOf(form).sourcePathEdit->text().toStdString(), text);
  // The path field shows the bad file, yet the state does not count it as a chosen source.
  EXPECT_FALSE(form.state().sourceChosen);
}

// A file URL names a file of this machine when it has no host or the host
// "localhost" (RFC 8089); its path is the name's bytes, percent-encoded,
// whether or not they are UTF-8.
TEST_F(DropTest, EveryFormOfALocalFileUrlReachesItsFile) {
  const std::string utf8 = write24BitBitmap(dir + "/local host.bmp");
  // Latin-1 "café.bmp", as an older system or a FAT stick names it: not UTF-8.
  const std::string latin1 = write24BitBitmap(dir + "/caf\xe9.bmp");
  // Encodes the raw bytes and leaves "/" alone so that the path keeps its parts: "/caf\xe9.bmp"
  // becomes "/caf%E9.bmp", and the space in the other name becomes "%20". No step decodes the name
  // as UTF-8.
  const auto encoded = [](const std::string& host, const std::string& path) {
    return QUrl::fromEncoded("file://" + QByteArray::fromStdString(host) +
                             QByteArray::fromStdString(path).toPercentEncoding("/"));
  };
  const struct {
    const char* what;
    QUrl url;
    std::string file;
  } cases[] = {
      {"the host localhost", encoded("localhost", utf8), utf8},
      {"the host LOCALHOST", encoded("LOCALHOST", utf8), utf8},
      {"no host", encoded("", utf8), utf8},
      {"a name that is not UTF-8", encoded("", latin1), latin1},
      {"a name that is not UTF-8, on localhost", encoded("localhost", latin1), latin1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new window for each case: a source left from an earlier case would end the wait below at
    // once and hide a failure.
    MainWindow fresh(dialogs);
    watchForBoxes();
    mime.setUrls({c.url});
    // Built here because the fixture's helpers send their events to the fixture's own window, not
    // to this one.
    QDragEnterEvent enter(QPoint(200, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&fresh, &enter);
    ASSERT_TRUE(enter.isAccepted()) << c.url.toString().toStdString();
    QDropEvent event(QPointF(200, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&fresh, &event);
    EXPECT_TRUE(event.isAccepted());
    // The core gets the file's own bytes and reads the bitmap (an error box would say otherwise).
    ASSERT_TRUE(QTest::qWaitFor([&] { return fresh.state().sourceChosen || !boxText.isEmpty(); }, 5000))
        << "nothing was read";
    EXPECT_TRUE(boxText.isEmpty()) << boxText.toStdString();
    // Compared byte for byte: had the name been decoded as UTF-8 on the way, the byte 0xE9 would
    // have been replaced and the file not found.
    EXPECT_EQ(fresh.state().sourcePath, c.file);
    EXPECT_TRUE(fresh.state().sourceChosen);
    EXPECT_EQ(label(controlsOf(fresh).sourceInfoLabel), "24 ビットのビットマップファイルです(0KB)");
  }
}

// Several local files or a folder go to the batch window (tests/ui/BatchWindowTest.cpp).
TEST_F(DropTest, AnythingButLocalFilesIsRefused) {
  const QString a = QString::fromStdString(write24BitBitmap(dir + "/a.bmp"));
  // Lists with one unsuitable entry are refused as a whole; the good file in them is not picked
  // out.
  const struct {
    const char* what;
    QList<QUrl> urls;
  } cases[] = {
      {"a file and a web address", {QUrl::fromLocalFile(a), QUrl(QStringLiteral("https://example.org/b.bmp"))}},
      {"a web address", {QUrl(QStringLiteral("https://example.org/a.bmp"))}},
      {"no address at all", {}},
      // Another machine's file is not this machine's file of the same path.
      {"a file of another host", {QUrl::fromEncoded("file://fileserver" + QFile::encodeName(a))}},
      {"a local file and one of another host",
       {QUrl::fromLocalFile(a), QUrl::fromEncoded("file://fileserver" + QFile::encodeName(a))}},
      // Cut at the NUL, the name would be a.bmp's.
      {"a name with a NUL byte", {QUrl::fromEncoded("file://" + QFile::encodeName(a) + "%00.txt")}},
      {"a relative file URL", {QUrl::fromEncoded("file:a.bmp")}},
  };
  watchForBoxes();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(dragEnter(c.urls));
    // Sent although the drag was refused, so the drop has to be refused by itself as well.
    EXPECT_FALSE(drop());
    QTest::qWait(50);  // nothing is read later either
    // The field still shows its first prompt, so not even a path was taken over.
    EXPECT_EQ(controlsOf(form).sourcePathEdit->text(), u8("変換するビットマップファイルを選択してください"));
    EXPECT_TRUE(boxText.isEmpty()) << boxText.toStdString();
    EXPECT_TRUE(form.findChildren<BatchWindow*>().isEmpty()) << "a batch window opened";
  }
  // An accepted drop would have left its name here, as the source dialog remembers dropped files.
  EXPECT_TRUE(dialogs.sourceName.empty());
}

}  // namespace
}  // namespace kastelmo::test
