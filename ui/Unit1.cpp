#include "ui/Unit1.h"

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <utility>

#include "core/WindowState.h"
#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/ErrorBox.h"
#include "ui/FileDialogs.h"

namespace kastelmo {

namespace {

// Position and size of a control in its parent, in pixels at 96 dpi with a
// 12-pixel text height.
struct Bounds {
  int left, top, width, height;
};

constexpr QPoint kScreenPosition{232, 136};
constexpr QSize kClientSize{465, 250};
constexpr int kReductionColumns = 2;

QString u8(const char* text) { return QString::fromUtf8(text); }

// The dialogs and the completion box of the real window.
class WindowDialogs : public Dialogs {
 public:
  explicit WindowDialogs(TForm1& form) : form_(form) {}

  std::string executeSourceDialog() override {
    form_.OpenPictureDialog1->Execute();
    return form_.OpenPictureDialog1->FileName().toStdString();
  }

  std::string executeDestDialog() override {
    form_.SaveDialog1->Execute();
    return form_.SaveDialog1->FileName().toStdString();
  }

  void showCompletionBox(const std::string& text) override {
    // The finished run's result line (and its disabled convert button) stand behind the box.
    form_.showState();
    kastelmo::showCompletionBox(&form_, text);
  }

 private:
  TForm1& form_;
};

void makeBlue(QLabel* label) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Qt::blue);
  label->setPalette(palette);
}

QPushButton* makeButton(const char* name, const char* text, QWidget* parent) {
  auto* button = new QPushButton(u8(text), parent);
  button->setObjectName(QString::fromLatin1(name));
  // Enter presses the focused push button; none is a default button.
  button->setAutoDefault(true);
  return button;
}

QLabel* makeLabel(const char* name, const char* text, QWidget* parent) {
  auto* label = new QLabel(u8(text), parent);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

QLineEdit* makeEdit(const char* name, const char* text, QWidget* parent) {
  // Read-only: it takes the focus and lets the text be selected and copied, not typed.
  auto* edit = new QLineEdit(u8(text), parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setReadOnly(true);
  edit->setCursorPosition(0);
  return edit;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : TForm1(static_cast<Dialogs*>(nullptr), parent) {}

TForm1::TForm1(Dialogs& dialogs, QWidget* parent) : TForm1(&dialogs, parent) {}

TForm1::TForm1(Dialogs* dialogs, QWidget* parent) : QWidget(parent), textHeight_(kDesignTextHeight) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(u8(texts::kApplicationTitle));
  // A fixed-size window with the system menu, minimise and close; no maximise.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  createControls();
  OpenPictureDialog1 = new OpenPictureDialog(this);
  SaveDialog1 = new SaveDialog(this);
  if (!dialogs) {
    ownDialogs_ = std::make_unique<WindowDialogs>(*this);
    dialogs = ownDialogs_.get();
  }
  converter_ = std::make_unique<Converter>(*dialogs);

  // The stored layout, scaled for the screen, then the creation handler.
  move(kScreenPosition);
  QScreen* screen = this->screen();
  scaleToDpi(screen ? screen->logicalDotsPerInch() : kDesignDpi);
  FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::createControls() {
  Label1 = makeLabel("Label1", "", this);
  makeBlue(Label1);
  Label2 = makeLabel("Label2", "変換元ビットマップファイル (BMP)", this);
  Label3 = makeLabel("Label3", "変換後JPEGファイル", this);
  Label4 = makeLabel("Label4", "圧縮率が低いほどファイルサイズが小さくなります。", this);
  Label4->setWordWrap(true);
  Label4->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label6 = makeLabel("Label6", "", this);
  makeBlue(Label6);
  Edit1 = makeEdit("Edit1", texts::kSourcePrompt, this);
  Edit2 = makeEdit("Edit2", texts::kDestPrompt, this);
  Button1 = makeButton("Button1", "...", this);
  Button2 = makeButton("Button2", "...", this);
  cmdConvert = makeButton("cmdConvert", "変換", this);
  cmdConvert->setEnabled(false);
  GroupBox1 = new QGroupBox(u8("圧縮率 (1 - 100)"), this);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  Label5 = makeLabel("Label5", "100", GroupBox1);
  Label5->setAlignment(Qt::AlignRight | Qt::AlignTop);
  ScrollBar1 = new QualityScrollBar(GroupBox1);
  ScrollBar1->setObjectName(QStringLiteral("ScrollBar1"));
  ScrollBar1->setRange(kQualityMin, kQualityMax);
  ScrollBar1->setSingleStep(1);
  ScrollBar1->setPageStep(5);
  chkGrayScale = new QCheckBox(u8("グレースケールに変換する"), this);
  chkGrayScale->setObjectName(QStringLiteral("chkGrayScale"));
  QStringList items;
  for (const char* caption : kReductionCaptions) items << u8(caption);
  RadioGroup1 = new RadioGroup(u8("減色"), items, kReductionColumns, this);
  RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
  Button3 = makeButton("Button3", "バージョン情報", this);

  // Tab order; cmdConvert drops out while disabled, and of the radio items
  // only the selected one is a Tab stop.
  QList<QWidget*> chain{Edit1, Edit2, Button1, Button2, cmdConvert, ScrollBar1, chkGrayScale};
  for (int i = 0; i < RadioGroup1->count(); ++i) chain << RadioGroup1->button(i);
  chain << Button3;
  for (qsizetype i = 1; i < chain.size(); ++i) setTabOrder(chain.at(i - 1), chain.at(i));

  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(cmdConvert, &QPushButton::clicked, this, &TForm1::cmdConvertClick);
  connect(ScrollBar1, &QualityScrollBar::scroll, this, &TForm1::ScrollBar1Scroll);
  // clicked comes after the box has taken its new state, for a click and for Space.
  connect(chkGrayScale, &QCheckBox::clicked, this, &TForm1::chkGrayScaleClick);
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
}

void TForm1::placeControls(int numerator, int denominator) {
  // Rounded half up, as MulDiv rounds positive values.
  const auto scale = [&](int v) { return (v * numerator + denominator / 2) / denominator; };
  const std::pair<QWidget*, Bounds> stored[] = {
      {Label1, {9, 51, 4, 12}},         {Label2, {8, 8, 171, 12}},          {Label3, {9, 76, 106, 12}},
      {Label4, {244, 188, 209, 24}},    {Label6, {120, 76, 4, 12}},         {Edit1, {6, 25, 416, 20}},
      {Edit2, {6, 94, 415, 20}},        {Button1, {428, 25, 30, 21}},       {Button2, {428, 94, 30, 21}},
      {cmdConvert, {360, 223, 97, 20}}, {GroupBox1, {223, 123, 234, 61}},   {Label5, {205, 41, 18, 12}},
      {ScrollBar1, {8, 19, 220, 16}},   {chkGrayScale, {17, 213, 163, 14}}, {RadioGroup1, {8, 122, 209, 83}},
      {Button3, {252, 223, 98, 20}},
  };
  for (const auto& [control, b] : stored) {
    control->setGeometry(scale(b.left), scale(b.top), scale(b.width), scale(b.height));
  }
  label5Right_ = Label5->x() + Label5->width();
  for (QLabel* label : {Label1, Label2, Label3, Label4, Label6, Label5}) {
    if (!label->text().isEmpty()) fitLabel(label);
  }
  RadioGroup1->arrangeButtons(textHeight_);
  setFixedSize(scale(kClientSize.width()), scale(kClientSize.height()));
}

void TForm1::scaleToDpi(double dpi) {
  textHeight_ = textHeightForDpi(dpi);
  setFont(windowFont(textHeight_));
  placeControls(textHeight_, kDesignTextHeight);
}

void TForm1::fitLabel(QLabel* label) {
  // A label sizes itself to its text; a wrapping one keeps its width.
  if (label->wordWrap()) {
    label->resize(label->width(), label->heightForWidth(label->width()));
    return;
  }
  label->adjustSize();
  if (label == Label5) label->move(label5Right_ - label->width(), label->y());
}

void TForm1::setLabelText(QLabel* label, const std::string& text) {
  const QString caption = QString::fromStdString(text);
  if (label->text() == caption) return;
  label->setText(caption);
  fitLabel(label);
}

void TForm1::showState() {
  const WindowState& s = converter_->state();
  for (auto [edit, text] : {std::pair{Edit1, &s.Edit1Text}, std::pair{Edit2, &s.Edit2Text}}) {
    const QString path = QString::fromStdString(*text);
    if (edit->text() != path) {
      edit->setText(path);
      edit->setCursorPosition(0);
    }
  }
  setLabelText(Label1, s.Label1Caption);
  setLabelText(Label6, s.Label6Caption);
  setLabelText(Label5, s.Label5Caption);
  {
    // Setting the position from code raises no scroll notification.
    const QSignalBlocker blocker(ScrollBar1);
    ScrollBar1->setValue(s.ScrollBar1Position);
  }
  RadioGroup1->setItemIndex(s.RadioGroup1ItemIndex);
  RadioGroup1->setEnabled(s.RadioGroup1Enabled);
  chkGrayScale->setChecked(s.chkGrayScaleChecked);
  if (!s.cmdConvertEnabled && focusWidget() == cmdConvert) {
    // The window keeps the focus itself: no control has it, and enabling the
    // button again does not give it back. (Qt would pass it on to the next control.)
    setFocus(Qt::OtherFocusReason);
  }
  cmdConvert->setEnabled(s.cmdConvertEnabled);
}

void TForm1::readControls() {
  WindowState& s = converter_->state();
  s.RadioGroup1ItemIndex = RadioGroup1->itemIndex();
  s.chkGrayScaleChecked = chkGrayScale->isChecked();
  s.ScrollBar1Position = ScrollBar1->value();
}

void TForm1::run(void (Converter::*handler)()) {
  runHandler(
      this,
      [&] {
        readControls();
        (converter_.get()->*handler)();
      },
      [this] { showState(); });
}

void TForm1::FormCreate() { run(&Converter::FormCreate); }
void TForm1::Button1Click() { run(&Converter::Button1Click); }
void TForm1::Button2Click() { run(&Converter::Button2Click); }
void TForm1::cmdConvertClick() {
  // The run disables the button as its first step; the window shows that at
  // once, so the focus leaves the button whether the run ends well or not.
  if (focusWidget() == cmdConvert) setFocus(Qt::OtherFocusReason);
  cmdConvert->setEnabled(false);
  run(&Converter::cmdConvertClick);
}
void TForm1::chkGrayScaleClick() { run(&Converter::chkGrayScaleClick); }

void TForm1::ScrollBar1Scroll(int position) {
  runHandler(
      this,
      [&] {
        readControls();
        converter_->ScrollBar1Scroll(position);
      },
      [this] { showState(); });
}

void TForm1::Button3Click() {
  // Shown modally; its result is not used.
  runHandler(
      this,
      [this] {
        if (Form2) Form2->exec();
      },
      [] {});
}

}  // namespace kastelmo
