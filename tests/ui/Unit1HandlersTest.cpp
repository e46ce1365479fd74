// The main window's wiring through real input: the enable rule, the
// grayscale coupling, the quality label under keys and the mouse, the focus
// after a conversion, the completion box and the error box.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyleOptionSlider>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <set>

#include "tests/ui/UiTestSupport.h"
#include "ui/Controls.h"
#include "ui/Unit1.h"

namespace kastelmo::test {
namespace {

// Drives the main form through simulated clicks, keys, wheel and mouse drags, then checks its
// widgets, the converter's state and the files written. The fixture gives a test a scratch folder,
// a shown and active form, and a fake for the form's dialogs: a test sets the names the fake
// picks, clicks the pick buttons, and reads run counts and completions back. A derived fixture
// adds the quality bar and watches its scroll notifications. A modal box blocks the click that
// opens it, so the callback that inspects and closes it is registered before that click. Some
// tests build a second form, to start from untouched state or to use the real dialogs.
class HandlerTest : public ::testing::Test {
 protected:
  // Waits for activation because hasFocus and key handling depend on the active window. A failed
  // ASSERT in SetUp makes gtest skip the test body.
  void SetUp() override {
    dir = scratchDir();
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  }

  void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }
  // Gives the text as UTF-8, so that it compares with plain literals and std::to_string.
  std::string label(QLabel* l) { return l->text().toStdString(); }

  std::string dir;
  // Declared before the form, which is built on it and still reads the names a test sets later.
  // Members are destroyed in reverse order, so the fake outlives the form.
  FakeDialogs dialogs;
  TForm1 form{dialogs};
};

// The clicks decide which dialogs run, the two flags what a dialog yields when it does. In "source
// only" the destination flag is true but has no effect, as that button is not clicked.
TEST_F(HandlerTest, ConvertButtonIsEnabledOnlyAfterBothPicksInEitherOrder) {
  const std::string source = write24BitBitmap(dir + "/a.bmp");
  const struct {
    const char* name;
    std::vector<char> clicks;  // 's' source button, 'd' destination button
    bool sourceConfirmed, destConfirmed, enabled;
  } cases[] = {
      {"nothing picked", {}, true, true, false},
      {"source only", {'s'}, true, true, false},
      {"destination only", {'d'}, true, true, false},
      {"source then destination", {'s', 'd'}, true, true, true},
      {"destination then source", {'d', 's'}, true, true, true},
      {"both dialogs cancelled at first use", {'s', 'd'}, false, false, false},
      {"source cancelled at first use", {'s', 'd'}, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDialogs fake;
    fake.sourceName = c.sourceConfirmed ? source : "";
    fake.destName = c.destConfirmed ? dir + "/out" : "";
    // A new window and fake for each row, since a pick stays in force and would otherwise enable
    // the button for the rows after it.
    TForm1 window(fake);
    window.show();
    for (char which : c.clicks) click(which == 's' ? window.Button1 : window.Button2);
    EXPECT_EQ(window.cmdConvert->isEnabled(), c.enabled);
  }
}

// The run counts prove that both dialogs really opened. Without them, a button wired to nothing
// would also leave the controls unchanged.
TEST_F(HandlerTest, CancelAtFirstUseLeavesEveryControlAsItWas) {
  const QString edit1 = form.Edit1->text(), edit2 = form.Edit2->text();
  click(form.Button1);
  click(form.Button2);
  EXPECT_EQ(dialogs.sourceRuns, 1);
  EXPECT_EQ(dialogs.destRuns, 1);
  EXPECT_EQ(form.Edit1->text(), edit1);
  EXPECT_EQ(form.Edit2->text(), edit2);
  EXPECT_EQ(form.Label1->text(), QString());
  EXPECT_EQ(form.Label6->text(), QString());
  EXPECT_FALSE(form.cmdConvert->isEnabled());
}

TEST_F(HandlerTest, PicksFillTheFieldsAndTheInformationLine) {
  // The default 8 by 4 picture has rows of 24 bytes, so 96 bytes of pixels and a 54-byte header
  // make 150 bytes, which the information line shows as 0KB.
  dialogs.sourceName = write24BitBitmap(dir + "/a.bmp");
  dialogs.destName = dir + "/out.jpg";
  click(form.Button1);
  EXPECT_EQ(form.Edit1->text().toStdString(), dialogs.sourceName);
  EXPECT_EQ(label(form.Label1), "24 ビットのビットマップファイルです(0KB)");
  EXPECT_EQ(form.Label1->size(), form.Label1->sizeHint()) << "the label grew to its text";
  EXPECT_EQ(form.Label1->pos(), QPoint(9, 51));
  click(form.Button2);
  // The extension is added even when the name already ends in it: "out.jpg" becomes "out.jpg.jpg",
  // as "out" becomes "out.jpg" in the conversion tests.
  EXPECT_EQ(form.Edit2->text().toStdString(), dir + "/out.jpg.jpg");
  // QLineEdit::setText leaves the cursor at the end of the text, so position 0 needs a move of its
  // own after the path is set.
  EXPECT_EQ(form.Edit2->cursorPosition(), 0) << "the field shows the start of the path";
}

// The forced item depends on the source known when the box is checked: 6 before any source, 3
// after an 8-bit one. Unchecking goes to item 0 in both cases.
TEST_F(HandlerTest, GrayscaleForcesTheReductionLocksTheGroupAndUncheckingReturnsToNone) {
  // Before any source the palette flag is false: "24 ビット".
  click(form.chkGrayScale);
  EXPECT_TRUE(form.chkGrayScale->isChecked());
  EXPECT_EQ(form.RadioGroup1->itemIndex(), 6);
  EXPECT_FALSE(form.RadioGroup1->isEnabled());
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(form.RadioGroup1->button(i)->isEnabled()) << "greyed item " << i;
  // The locked group takes no clicks.
  click(form.RadioGroup1->button(2));
  EXPECT_EQ(form.RadioGroup1->itemIndex(), 6);
  click(form.chkGrayScale);
  EXPECT_FALSE(form.chkGrayScale->isChecked());
  EXPECT_EQ(form.RadioGroup1->itemIndex(), 0);
  EXPECT_TRUE(form.RadioGroup1->isEnabled());

  // After an 8-bit source: "8 ビット"; the user's own choice is not restored.
  dialogs.sourceName = write8BitBitmap(dir + "/gray.bmp");
  click(form.Button1);
  click(form.RadioGroup1->button(2));
  // Item 2 differs from both the forced 3 and the 0 that unchecking gives, so the later checks can
  // tell a restored choice from a reset one.
  ASSERT_EQ(form.RadioGroup1->itemIndex(), 2);
  form.chkGrayScale->setFocus();
  QTest::keyClick(form.chkGrayScale, Qt::Key_Space);
  EXPECT_TRUE(form.chkGrayScale->isChecked());
  EXPECT_EQ(form.RadioGroup1->itemIndex(), 3);
  EXPECT_FALSE(form.RadioGroup1->isEnabled());

  // Another source while grayscale is on leaves the forced choice alone.
  dialogs.sourceName = write24BitBitmap(dir + "/colour.bmp");
  click(form.Button1);
  // A 24-bit source would give 6 if the choice were worked out again. Staying at 3 shows that it
  // is made when the box is checked, not when a source is picked.
  EXPECT_EQ(form.RadioGroup1->itemIndex(), 3);

  QTest::keyClick(form.chkGrayScale, Qt::Key_Space);
  EXPECT_EQ(form.RadioGroup1->itemIndex(), 0);
  EXPECT_TRUE(form.RadioGroup1->isEnabled());
  // The converter keeps its own copy of the index, so the reset has to arrive there as well as in
  // the widget.
  EXPECT_EQ(form.converter().state().RadioGroup1ItemIndex, 0);
}

TEST_F(HandlerTest, ReductionChosenByTheUserReachesTheConversion) {
  dialogs.sourceName = write24BitBitmap(dir + "/a.bmp", 16, 16);
  dialogs.destName = dir + "/out";
  click(form.Button1);
  click(form.Button2);
  click(form.RadioGroup1->button(1));
  click(form.cmdConvert);
  // Checked directly after the click without waiting, so the conversion has to finish inside the
  // click handler.
  ASSERT_EQ(dialogs.completions.size(), 1u);
  EXPECT_EQ(form.converter().state().RadioGroup1ItemIndex, 1);
  EXPECT_TRUE(std::filesystem::exists(dir + "/out.jpg"));
}

// The quality bar under input: every step and the closing end of scroll
// reach ScrollBar1Scroll, and the label shows the position.
class QualityTest : public HandlerTest {
 protected:
  // The base comes first because it shows and activates the form, which the bar needs for its
  // focus to take effect at once.
  void SetUp() override {
    HandlerTest::SetUp();
    bar = form.ScrollBar1;
    bar->setFocus();
  }

  // Moves the bar from code (which raises no notification) and checks that.
  void setFromCode(int position) {
    // No notification also means that the label keeps its old number. Tests that need it to match
    // call ScrollBar1Scroll themselves.
    QSignalSpy spy(bar, &QualityScrollBar::scroll);
    bar->setValue(position);
    EXPECT_EQ(spy.count(), 0);
  }

  // The rectangle of one part of the bar, in the bar's coordinates, as the current style lays it
  // out. The thumb's place comes from the slider position at the time of the call, so ask again
  // after the bar has moved.
  QRect part(QStyle::SubControl sc) {
    QStyleOptionSlider o;
    o.initFrom(bar);
    o.orientation = Qt::Horizontal;
    o.minimum = bar->minimum();
    o.maximum = bar->maximum();
    o.pageStep = bar->pageStep();
    o.singleStep = bar->singleStep();
    o.sliderPosition = o.sliderValue = bar->sliderPosition();
    o.subControls = QStyle::SC_All;
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &o, sc, bar);
  }

  // Set in SetUp to the form's own bar; the form keeps it, the test must not delete it.
  QualityScrollBar* bar = nullptr;
};

// Steps are 1 for arrow keys and 5 for page keys, held within 1 to 100: 98 + 5 ends at 100 and 3 -
// 5 at 1. A key that cannot move the bar, such as Right at 100, still raises both notifications.
TEST_F(QualityTest, KeysMoveTheBarAndTheLabelFollows) {
  const struct {
    int start;
    Qt::Key key;
    int expected;
  } cases[] = {
      {50, Qt::Key_Left, 49}, {50, Qt::Key_Right, 51},  {50, Qt::Key_Up, 49},
      {50, Qt::Key_Down, 51}, {50, Qt::Key_PageUp, 45}, {50, Qt::Key_PageDown, 55},
      {50, Qt::Key_Home, 1},  {50, Qt::Key_End, 100},   {100, Qt::Key_Right, 100},
      {1, Qt::Key_Home, 1},   {1, Qt::Key_Left, 1},     {98, Qt::Key_PageDown, 100},
      {3, Qt::Key_PageUp, 1}, {100, Qt::Key_End, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << " key " << QKeySequence(c.key).toString().toStdString());
    setFromCode(c.start);
    form.ScrollBar1Scroll(c.start);  // the label as a notification at the start position leaves it
    QSignalSpy spy(bar, &QualityScrollBar::scroll);
    QTest::keyPress(bar, c.key);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(label(form.Label5), std::to_string(c.expected)) << "follows on the key press";
    QTest::keyRelease(bar, c.key);
    // ASSERT rather than EXPECT, as the next check reads the second entry, which must exist.
    ASSERT_EQ(spy.count(), 2) << "the end of scroll on release";
    EXPECT_EQ(spy.at(1).at(0).toInt(), c.expected) << "the end of scroll keeps the position";
    EXPECT_EQ(bar->value(), c.expected);
    EXPECT_EQ(label(form.Label5), std::to_string(c.expected));
    EXPECT_EQ(form.converter().state().ScrollBar1Position, c.expected);
  }
}

// The label starts at "100", then shows 1 after Home, 1 + 5 = 6 after PageDown and 100 after End.
// Its width changes between one and three digits, so its x has to shift to keep the right edge.
TEST_F(QualityTest, LabelKeepsItsRightEdgeAsTheNumberShrinks) {
  const int right = form.Label5->x() + form.Label5->width();
  for (Qt::Key key : {Qt::Key_Home, Qt::Key_PageDown, Qt::Key_End}) {
    QTest::keyClick(bar, key);
    EXPECT_EQ(form.Label5->x() + form.Label5->width(), right) << form.Label5->text().toStdString();
    EXPECT_EQ(form.Label5->size(), form.Label5->sizeHint());
  }
  QTest::keyClick(bar, Qt::Key_Home);
  EXPECT_LT(form.Label5->width(), 12) << "one digit";
}

// The rows build on each other, so their order matters: 50 goes to 49, back to 50, down a page to
// 45 and up again to 50.
TEST_F(QualityTest, ArrowButtonsAndTroughClicksStepByOneAndFive) {
  setFromCode(50);
  const QRect sub = part(QStyle::SC_ScrollBarSubLine), add = part(QStyle::SC_ScrollBarAddLine);
  const struct {
    const char* what;
    // A function, not a point, because the thumb moves between rows and its edge must be measured
    // just before the click.
    std::function<QPoint()> where;
    int expected;
  } cases[] = {
      {"left arrow", [&] { return sub.center(); }, 49},
      {"right arrow", [&] { return add.center(); }, 50},
      {"trough left of the thumb", [&] { return QPoint(part(QStyle::SC_ScrollBarSlider).left() - 10, 8); },
       45},
      {"trough right of the thumb", [&] { return QPoint(part(QStyle::SC_ScrollBarSlider).right() + 10, 8); },
       50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QSignalSpy spy(bar, &QualityScrollBar::scroll);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, c.where());
    EXPECT_EQ(bar->value(), c.expected);
    EXPECT_EQ(label(form.Label5), std::to_string(c.expected));
    ASSERT_EQ(spy.count(), 2) << "one step and the end of scroll";
    EXPECT_EQ(spy.at(0).at(0).toInt(), c.expected);
    EXPECT_EQ(spy.at(1).at(0).toInt(), c.expected);
  }
  // At the end of the range the right arrow changes nothing.
  setFromCode(100);
  // The loop leaves the label at "50" and setFromCode does not touch it. This sets it to "100", so
  // that the last check shows the click left it alone.
  form.ScrollBar1Scroll(100);
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, add.center());
  EXPECT_EQ(bar->value(), 100);
  EXPECT_EQ(label(form.Label5), "100");
}

// Five moves, at 10, 45, 80, 115 and 150 pixels left of the start, must give five different
// numbers and five notifications; the release adds the sixth.
TEST_F(QualityTest, LabelFollowsTheThumbDuringADrag) {
  setFromCode(100);
  const QPoint start = part(QStyle::SC_ScrollBarSlider).center();
  QSignalSpy spy(bar, &QualityScrollBar::scroll);
  QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, start);
  std::vector<std::string> seen;
  for (int dx = 10; dx <= 150; dx += 35) {
    // Built by hand so that it carries the left button as held, which makes the move a drag. The
    // button that caused the event is NoButton, as for any Qt mouse move.
    QMouseEvent move(QEvent::MouseMove, QPointF(start.x() - dx, start.y()),
                     bar->mapToGlobal(QPointF(start.x() - dx, start.y())), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    // Compared with sliderPosition, because value can lag behind the thumb until the release when
    // a slider does not track.
    EXPECT_EQ(label(form.Label5), std::to_string(bar->sliderPosition())) << "during the drag";
    seen.push_back(label(form.Label5));
  }
  const int dropped = bar->sliderPosition();
  // Released where the last move ended, so the release itself adds no further step.
  QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(start.x() - 150, start.y()));
  EXPECT_LT(dropped, 50);
  EXPECT_EQ(bar->value(), dropped);
  EXPECT_EQ(label(form.Label5), std::to_string(dropped));
  EXPECT_EQ(static_cast<int>(spy.count()), static_cast<int>(seen.size()) + 1)
      << "each step and the end of scroll";
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size()) << "a new number each step";
}

TEST_F(QualityTest, TheWheelDoesNotMoveTheBarAndCodeRaisesNoNotification) {
  // From 50 the bar could move either way, so a wheel turn without effect cannot be put down to
  // the end of the range.
  setFromCode(50);
  QSignalSpy spy(bar, &QualityScrollBar::scroll);
  QWheelEvent wheel(QPointF(50, 8), bar->mapToGlobal(QPointF(50, 8)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(bar, &wheel);
  EXPECT_EQ(bar->value(), 50);
  EXPECT_EQ(spy.count(), 0);
  EXPECT_EQ(label(form.Label5), "100") << "the label changes only through a scroll notification";
}

TEST_F(HandlerTest, ConversionTakesTheQualityAndLeavesNoControlFocused) {
  dialogs.sourceName = write24BitBitmap(dir + "/a.bmp");
  dialogs.destName = dir + "/out";
  click(form.Button1);
  click(form.Button2);
  form.ScrollBar1->setFocus();
  // One page down from 100 gives 95, the number expected in the result line below.
  QTest::keyClick(form.ScrollBar1, Qt::Key_PageUp);
  form.cmdConvert->setFocus();
  // Pressed by key while focused, so that the button really has a focus to lose when it is
  // disabled for the conversion.
  QTest::keyClick(form.cmdConvert, Qt::Key_Space);
  ASSERT_EQ(dialogs.completions, std::vector<std::string>{"変換が完了しました"});
  EXPECT_EQ(label(form.Label6), "(直前変換後のサイズ：0KB／圧縮率：95)");
  EXPECT_EQ(form.Label6->pos(), QPoint(120, 76));
  EXPECT_EQ(form.Label6->size(), form.Label6->sizeHint());
  EXPECT_TRUE(form.cmdConvert->isEnabled());
  EXPECT_FALSE(form.cmdConvert->hasFocus()) << "enabling again gives no focus back";
  EXPECT_EQ(form.focusWidget(), &form) << "no control has the focus";
  // Tab starts again at the first control.
  QTest::keyClick(&form, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form.Edit1);
}

TEST_F(HandlerTest, CompletionBoxIsPlainOwnedByTheWindowWithTheResultBehindIt) {
  // The window's own dialogs and boxes; the picks go straight to the core state.
  TForm1 window;
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  const std::string source = write24BitBitmap(dir + "/a.bmp");
  // Registered before the click, since the click does not return until the dialog has closed.
  whenModal<QFileDialog>([&](QFileDialog* d) {
    d->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(source));
    // Invoked by name because QFileDialog::accept is protected.
    QMetaObject::invokeMethod(d, "accept");
  });
  click(window.Button1);
  // Registered only after the first dialog has closed. It matches any QFileDialog, so set up
  // earlier it would act on the source dialog too.
  whenModal<QFileDialog>([&](QFileDialog* d) {
    d->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(dir + "/out"));
    QMetaObject::invokeMethod(d, "accept");
  });
  click(window.Button2);
  ASSERT_TRUE(window.cmdConvert->isEnabled());

  BoxSeen box;
  QString resultBehind;
  // Starts as true, so the expected false can only come from the callback.
  bool convertEnabledBehind = true;
  closeNextBox(box, [&] {
    resultBehind = window.Label6->text();
    convertEnabledBehind = window.cmdConvert->isEnabled();
  });
  click(window.cmdConvert);
  ASSERT_TRUE(box.seen);
  EXPECT_EQ(box.text, u8("変換が完了しました"));
  EXPECT_EQ(box.caption, u8("Kastelmo"));
  EXPECT_EQ(box.icon, QMessageBox::NoIcon);
  EXPECT_EQ(box.owner, &window);
  EXPECT_TRUE(box.okOnly);
  // Together these checks fix the order: the result line is written, the box opens, and the button
  // is enabled only after the box has closed.
  EXPECT_TRUE(resultBehind.startsWith(u8("(直前変換後のサイズ："))) << resultBehind.toStdString();
  EXPECT_FALSE(convertEnabledBehind) << "disabled while the box is open";
  EXPECT_TRUE(window.cmdConvert->isEnabled());
  EXPECT_FALSE(window.cmdConvert->hasFocus());
  EXPECT_TRUE(std::filesystem::exists(dir + "/out.jpg"));
}

// A failed pick is not rolled back. The new path and the cleared result line stay, while the
// information line and the enabled button still come from the good pick before it.
TEST_F(HandlerTest, FailingSourcePickShowsTheErrorBoxOverTheStateItLeft) {
  // A good pick and a conversion first, so that there is a result line to clear.
  dialogs.sourceName = write24BitBitmap(dir + "/good.bmp");
  dialogs.destName = dir + "/out";
  click(form.Button1);
  click(form.Button2);
  click(form.cmdConvert);
  ASSERT_FALSE(form.Label6->text().isEmpty());
  const QString infoBefore = form.Label1->text();

  const std::string text = dir + "/notes.bmp";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // pick reads it.
  std::ofstream(text) << "This is a text file, not a bitmap.\n";
  dialogs.sourceName = text;
  BoxSeen box;
  QString edit1Behind, label6Behind;
  // The fake stands in for the picks and the completion message, but the error box is a real
  // QMessageBox and would block the click if nothing closed it.
  closeNextBox(box, [&] {
    edit1Behind = form.Edit1->text();
    label6Behind = form.Label6->text();
  });
  click(form.Button1);
  ASSERT_TRUE(box.seen);
  EXPECT_EQ(box.text, u8("ビットマップイメージが不正です.")) << "with the full stop";
  EXPECT_EQ(box.caption, u8("Kastelmo"));
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.owner, &form);
  EXPECT_TRUE(box.okOnly);
  EXPECT_EQ(box.buttonCount, 1);
  // Behind the box: the steps done before the error stand.
  EXPECT_EQ(edit1Behind.toStdString(), text);
  EXPECT_EQ(label6Behind, QString());
  // The rest keeps its state, and the program goes on.
  EXPECT_EQ(form.Label1->text(), infoBefore);
  EXPECT_TRUE(form.cmdConvert->isEnabled());
  QTest::keyClick(form.ScrollBar1, Qt::Key_Home);
  EXPECT_EQ(form.Label5->text(), QStringLiteral("1"));
}

TEST_F(HandlerTest, ErrorBoxShowsAPathAsTextNotMarkup) {
  // The slashes in the closing tags also split the path into folders that do not exist, so opening
  // it fails.
  const std::string missing = dir + "/<b>bold</b> & <i>more</i>.bmp";
  dialogs.sourceName = missing;
  BoxSeen box;
  closeNextBox(box);
  click(form.Button1);
  ASSERT_TRUE(box.seen);
  EXPECT_EQ(box.text.toStdString(), "ファイル " + missing + " は開けません.");
  // text() returns the same string in any format, so this is the check that matters: with the
  // default AutoText, Qt would take the tags for rich text and hide them.
  EXPECT_EQ(box.format, Qt::PlainText);
  EXPECT_EQ(form.Edit1->text().toStdString(), missing);
}

// The missing folder does not stop the pick, which enables the button as usual. The error comes
// only when the conversion writes its output.
TEST_F(HandlerTest, FailedConversionReportsAndLeavesTheConvertButtonDisabled) {
  dialogs.sourceName = write24BitBitmap(dir + "/a.bmp");
  dialogs.destName = dir + "/no such folder/out";
  click(form.Button1);
  click(form.Button2);
  form.cmdConvert->setFocus();
  BoxSeen box;
  // Starts as false, so it becomes true only if the callback ran and found the button disabled.
  bool disabledBehind = false;
  closeNextBox(box, [&] { disabledBehind = !form.cmdConvert->isEnabled(); });
  QTest::keyClick(form.cmdConvert, Qt::Key_Return);
  ASSERT_TRUE(box.seen);
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_TRUE(box.text.endsWith(u8("."))) << box.text.toStdString();
  EXPECT_TRUE(disabledBehind);
  EXPECT_FALSE(form.cmdConvert->isEnabled());
  EXPECT_TRUE(dialogs.completions.empty());
  // Qt passes the focus to the next widget in the tab order when the focused one is disabled, so
  // the form has to take it for itself.
  EXPECT_EQ(form.focusWidget(), &form) << "the disabled button did not hand the focus on";
  // A new destination pick enables it again.
  dialogs.destName = dir + "/out";
  click(form.Button2);
  EXPECT_TRUE(form.cmdConvert->isEnabled());
}

TEST_F(HandlerTest, VersionButtonShowsTheAboutBoxModally) {
  // Lives on the stack with the form as its parent. It is destroyed when the test body ends,
  // before the fixture's form, and so leaves the parent's child list before the parent could
  // delete it.
  QDialog about(&form);
  form.setAboutBox(&about);
  bool shownModal = false;
  // Matches by address, so no other modal widget is taken for the box handed to the form.
  whenModal([&](QWidget* w) { return w == &about; },
            [&](QWidget*) {
              shownModal = about.isVisible() && QApplication::activeModalWidget() == &about;
              about.reject();
            });
  click(form.Button3);
  EXPECT_TRUE(shownModal);
  EXPECT_FALSE(about.isVisible());
}

}  // namespace
}  // namespace kastelmo::test
