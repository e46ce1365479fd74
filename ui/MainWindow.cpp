#include "ui/MainWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "core/Texts.h"
#include "resources/Version.h"
#include "ui/AboutBox.h"
#include "ui/Accessible.h"
#include "ui/Application.h"
#include "ui/BackgroundConversion.h"
#include "ui/BatchWindow.h"
#include "ui/Controls.h"
#include "ui/ErrorBox.h"
#include "ui/FileDialogs.h"
#include "ui/FileNames.h"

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
// How long the window waits for a conversion before it goes on answering
// while the conversion runs: well below what a person notices.
constexpr std::chrono::milliseconds kQuickConversion{30};

QString u8(const char* text) { return QString::fromUtf8(text); }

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

// The names of the local files and folders a drag carries; none when it
// carries anything else (another host's file, a web address).
std::vector<std::string> droppedFiles(const QMimeData* data) {
  if (!data || !data->hasUrls()) return {};
  std::vector<std::string> files;
  for (const QUrl& url : data->urls()) {
    std::optional<std::string> name = localFileNameOf(url);
    if (!name) return {};
    files.push_back(std::move(*name));
  }
  return files;
}

void nameForAssistiveTechnology(QWidget* widget, const QString& name, const char* description = nullptr) {
  widget->setAccessibleName(name);
  if (description) widget->setAccessibleDescription(u8(description));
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

// The dialogs and the completion box of the real window.
class MainWindow::WindowDialogs : public Dialogs {
 public:
  explicit WindowDialogs(MainWindow& window) : window_(window) {}

  std::string executeSourceDialog() override {
    window_.sourceDialog().execute();
    return fileNameOf(window_.sourceDialog().fileName());
  }

  void rememberSource(const std::string& path) override { window_.sourceDialog().remember(pathText(path)); }

  std::string executeDestDialog() override {
    window_.destDialog().execute();
    return fileNameOf(window_.destDialog().fileName());
  }

  void showCompletionBox(const std::string& text) override { kastelmo::showCompletionBox(&window_, text); }

 private:
  MainWindow& window_;
};

MainWindow::MainWindow(QWidget* parent) : MainWindow(static_cast<Dialogs*>(nullptr), parent) {}

MainWindow::MainWindow(Dialogs& dialogs, QWidget* parent) : MainWindow(&dialogs, parent) {}

MainWindow::MainWindow(Dialogs* dialogs, QWidget* parent) : QWidget(parent), textHeight_(kDesignTextHeight) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(u8(version::kProductName));
  // A fixed-size window with the system menu, minimise and close; no maximise.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setAcceptDrops(true);
  createControls();
  if (!dialogs) {
    ownDialogs_ = std::make_unique<WindowDialogs>(*this);
    dialogs = ownDialogs_.get();
  }
  dialogs_ = dialogs;

  // The stored layout, scaled for the screen, then the creation handler.
  move(kScreenPosition);
  QScreen* screen = this->screen();
  scaleToDpi(screen ? screen->logicalDotsPerInch() : kDesignDpi);
  run([](MainWindowController& c) { c.reset(); });
}

// The conversion is stopped and waited for before the controls go.
MainWindow::~MainWindow() { conversion_.reset(); }

QWidget* MainWindow::progressBox() const { return conversion_ ? conversion_->progressBox() : nullptr; }

SourceFileDialog& MainWindow::sourceDialog() {
  if (!sourceDialog_) sourceDialog_ = new SourceFileDialog(this);
  return *sourceDialog_;
}

DestFileDialog& MainWindow::destDialog() {
  if (!destDialog_) destDialog_ = new DestFileDialog(this);
  return *destDialog_;
}

void MainWindow::createControls() {
  sourceInfoLabel_ = makeLabel("sourceInfoLabel", "", this);
  makeBlue(sourceInfoLabel_);
  sourceCaption_ = makeLabel("sourceCaption", texts::kSourceCaption, this);
  destCaption_ = makeLabel("destCaption", texts::kDestCaption, this);
  qualityHint_ = makeLabel("qualityHint", texts::kQualityHint, this);
  qualityHint_->setWordWrap(true);
  qualityHint_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  resultLabel_ = makeLabel("resultLabel", "", this);
  makeBlue(resultLabel_);
  sourcePathEdit_ = makeEdit("sourcePathEdit", texts::kSourcePrompt, this);
  destPathEdit_ = makeEdit("destPathEdit", texts::kDestPrompt, this);
  chooseSourceButton_ = makeButton("chooseSourceButton", texts::kBrowseButton, this);
  chooseDestButton_ = makeButton("chooseDestButton", texts::kBrowseButton, this);
  convertButton_ = makeButton("convertButton", texts::kConvertButton, this);
  qualityGroup_ = new QGroupBox(u8(texts::kQualityGroup), this);
  qualityGroup_->setObjectName(QStringLiteral("qualityGroup"));
  qualityValueLabel_ = makeLabel("qualityValueLabel", "100", qualityGroup_);
  qualityValueLabel_->setAlignment(Qt::AlignRight | Qt::AlignTop);
  qualityBar_ = new QualityScrollBar(qualityGroup_);
  qualityBar_->setObjectName(QStringLiteral("qualityBar"));
  qualityBar_->setRange(kQualityMin, kQualityMax);
  qualityBar_->setSingleStep(1);
  qualityBar_->setPageStep(5);
  grayscaleCheck_ = new QCheckBox(u8(texts::kGrayscaleCheck), this);
  grayscaleCheck_->setObjectName(QStringLiteral("grayscaleCheck"));
  QStringList items;
  for (const ReductionChoice& choice : kReductions) items << u8(choice.caption);
  reductionGroup_ = new RadioGroup(u8(texts::kReductionGroup), items, kReductionColumns, this);
  reductionGroup_->setObjectName(QStringLiteral("reductionGroup"));
  aboutButton_ = makeButton("aboutButton", texts::kAboutButton, this);
  nameControls();

  // Tab order; the convert button drops out while disabled, and of the radio
  // items only the selected one is a Tab stop.
  QList<QWidget*> chain{sourcePathEdit_, destPathEdit_, chooseSourceButton_, chooseDestButton_,
                        convertButton_,  qualityBar_,   grayscaleCheck_};
  for (int i = 0; i < reductionGroup_->count(); ++i) chain << reductionGroup_->button(i);
  chain << aboutButton_;
  for (qsizetype i = 1; i < chain.size(); ++i) setTabOrder(chain.at(i - 1), chain.at(i));

  connect(chooseSourceButton_, &QPushButton::clicked, this, &MainWindow::onChooseSource);
  connect(chooseDestButton_, &QPushButton::clicked, this, &MainWindow::onChooseDestination);
  connect(convertButton_, &QPushButton::clicked, this, &MainWindow::onConvert);
  connect(qualityBar_, &QualityScrollBar::scroll, this, &MainWindow::onQualityScrolled);
  // clicked comes after the box has taken its new state, for a click and for Space.
  connect(grayscaleCheck_, &QCheckBox::clicked, this, &MainWindow::onGrayscaleClicked);
  connect(reductionGroup_, &RadioGroup::itemSelected, this, &MainWindow::onReductionSelected);
  connect(aboutButton_, &QPushButton::clicked, this, &MainWindow::onAbout);
}

void MainWindow::nameControls() {
  namespace a = texts::accessible;
  setAccessibleName(u8(version::kProductName));
  nameForAssistiveTechnology(sourceInfoLabel_, u8(a::kSourceInfo), a::kSourceInfoDescription);
  for (QLabel* caption : {sourceCaption_, destCaption_, qualityHint_}) {
    nameForAssistiveTechnology(caption, caption->text());
  }
  nameForAssistiveTechnology(resultLabel_, u8(a::kResult), a::kResultDescription);
  nameForAssistiveTechnology(sourcePathEdit_, u8(a::kSourcePath), a::kSourcePathDescription);
  nameForAssistiveTechnology(destPathEdit_, u8(a::kDestPath), a::kDestPathDescription);
  nameForAssistiveTechnology(chooseSourceButton_, u8(a::kChooseSource), a::kChooseSourceDescription);
  nameForAssistiveTechnology(chooseDestButton_, u8(a::kChooseDest), a::kChooseDestDescription);
  nameForAssistiveTechnology(convertButton_, convertButton_->text(), a::kConvertDescription);
  nameForAssistiveTechnology(qualityGroup_, qualityGroup_->title());
  nameForAssistiveTechnology(qualityValueLabel_, u8(a::kQualityValue));
  nameForAssistiveTechnology(qualityBar_, u8(a::kQualityBar), a::kQualityBarDescription);
  nameForAssistiveTechnology(grayscaleCheck_, grayscaleCheck_->text());
  nameForAssistiveTechnology(reductionGroup_, reductionGroup_->title(), a::kReductionDescription);
  for (int i = 0; i < reductionGroup_->count(); ++i) {
    nameForAssistiveTechnology(reductionGroup_->button(i), reductionGroup_->button(i)->text());
  }
  nameForAssistiveTechnology(aboutButton_, aboutButton_->text(), a::kAboutDescription);
}

void MainWindow::placeControls(int numerator, int denominator) {
  // Rounded half up, as MulDiv rounds positive values.
  const auto scale = [&](int v) { return (v * numerator + denominator / 2) / denominator; };
  const std::pair<QWidget*, Bounds> stored[] = {
      {sourceInfoLabel_, {9, 51, 4, 12}},     {sourceCaption_, {8, 8, 171, 12}},
      {destCaption_, {9, 76, 106, 12}},       {qualityHint_, {244, 188, 209, 24}},
      {resultLabel_, {120, 76, 4, 12}},       {sourcePathEdit_, {6, 25, 416, 20}},
      {destPathEdit_, {6, 94, 415, 20}},      {chooseSourceButton_, {428, 25, 30, 21}},
      {chooseDestButton_, {428, 94, 30, 21}}, {convertButton_, {360, 223, 97, 20}},
      {qualityGroup_, {223, 123, 234, 61}},   {qualityValueLabel_, {205, 41, 18, 12}},
      {qualityBar_, {8, 19, 220, 16}},        {grayscaleCheck_, {17, 213, 163, 14}},
      {reductionGroup_, {8, 122, 209, 83}},   {aboutButton_, {252, 223, 98, 20}},
  };
  for (const auto& [control, b] : stored) {
    control->setGeometry(scale(b.left), scale(b.top), scale(b.width), scale(b.height));
  }
  qualityValueRight_ = qualityValueLabel_->x() + qualityValueLabel_->width();
  for (QLabel* label :
       {sourceInfoLabel_, sourceCaption_, destCaption_, qualityHint_, resultLabel_, qualityValueLabel_}) {
    if (!label->text().isEmpty()) fitLabel(label);
  }
  reductionGroup_->arrangeButtons(textHeight_);
  setFixedSize(scale(kClientSize.width()), scale(kClientSize.height()));
}

void MainWindow::scaleToDpi(double dpi) {
  textHeight_ = textHeightForDpi(dpi);
  setFont(windowFont(textHeight_));
  placeControls(textHeight_, kDesignTextHeight);
}

void MainWindow::fitLabel(QLabel* label) {
  // A label sizes itself to its text; a wrapping one keeps its width.
  if (label->wordWrap()) {
    label->resize(label->width(), label->heightForWidth(label->width()));
    return;
  }
  label->adjustSize();
  if (label == qualityValueLabel_) label->move(qualityValueRight_ - label->width(), label->y());
}

void MainWindow::setLabelText(QLabel* label, const std::string& text) {
  const QString caption = QString::fromStdString(text);
  if (label->text() == caption) return;
  label->setText(caption);
  fitLabel(label);
}

void MainWindow::releaseConvertFocus() {
  if (focusWidget() == convertButton_) setFocus(Qt::OtherFocusReason);
}

void MainWindow::releaseControlFocus() {
  if (QWidget* focused = focusWidget(); focused && focused != this) setFocus(Qt::OtherFocusReason);
}

void MainWindow::showState() {
  const MainWindowState& s = controller_.state();
  for (auto [edit, text] : {std::pair{sourcePathEdit_, &s.sourcePath}, std::pair{destPathEdit_, &s.destPath}}) {
    const QString path = pathText(*text);
    if (edit->text() != path) {
      edit->setText(path);
      edit->setCursorPosition(0);
    }
  }
  setLabelText(sourceInfoLabel_, s.sourceInfo);
  setLabelText(resultLabel_, s.resultLine);
  setLabelText(qualityValueLabel_, s.qualityText);
  namespace a = texts::accessible;
  for (auto [label, purpose] : {std::pair{sourceInfoLabel_, a::kSourceInfo}, std::pair{resultLabel_, a::kResult},
                                std::pair{qualityValueLabel_, a::kQualityValue}}) {
    label->setAccessibleName(accessibleLabelName(purpose, label->text()));
  }
  {
    // Setting the position from code raises no scroll notification.
    const QSignalBlocker blocker(qualityBar_);
    qualityBar_->setValue(s.quality);
  }
  reductionGroup_->setItemIndex(s.reduction ? static_cast<int>(reductionPosition(*s.reduction)) : -1);
  grayscaleCheck_->setChecked(s.grayscale);
  if (!s.convertEnabled) releaseConvertFocus();
  convertButton_->setEnabled(s.convertEnabled);
  // While a conversion runs every control is locked; the labels stay as they are.
  if (s.converting) releaseControlFocus();
  const bool idle = !s.converting;
  reductionGroup_->setEnabled(s.reductionEnabled && idle);
  for (QWidget* control :
       std::initializer_list<QWidget*>{sourcePathEdit_, destPathEdit_, chooseSourceButton_, chooseDestButton_,
                                       qualityBar_, grayscaleCheck_, aboutButton_}) {
    control->setEnabled(idle);
  }
}

template <class Action>
void MainWindow::run(Action action) {
  runHandler(
      this, [&] { action(controller_); }, [this] { showState(); });
  showCompletionIfDue();
}

void MainWindow::showCompletionIfDue() {
  // A finished run's completion box comes up over the state it left: the
  // result line, the convert button still disabled.
  if (!controller_.state().completionDue) return;
  dialogs_->showCompletionBox(texts::kCompletion);
  runHandler(
      this, [this] { controller_.dismissCompletion(); }, [this] { showState(); });
}

void MainWindow::onChooseSource() {
  run([this](MainWindowController& c) { c.chooseSource(dialogs_->executeSourceDialog()); });
}

void MainWindow::onChooseDestination() {
  run([this](MainWindowController& c) { c.chooseDestination(dialogs_->executeDestDialog()); });
}

void MainWindow::onConvert() {
  // The run's first step disables the button; showing that state takes the
  // focus from it, whether the run ends well or not.
  ConversionRequest request;
  run([&request](MainWindowController& c) { request = c.beginConversion(); });
  if (!state().converting) return;
  // The picture is converted on a worker thread; the window goes on answering
  // (repaints, the progress box, its close button) with its controls locked.
  conversion_ = std::make_unique<BackgroundConversion>(std::move(request), this);
  connect(conversion_.get(), &BackgroundConversion::ended, this, &MainWindow::onConversionEnded);
  // A usual picture is done in a few milliseconds: its outcome is shown before
  // the locked controls are ever painted.
  conversion_->endIfDoneWithin(kQuickConversion);
}

void MainWindow::onConversionEnded(ConversionOutcome outcome) {
  // The worker is done; the object that ran it goes once this handler returns
  // (the completion box may keep it waiting).
  conversion_.release()->deleteLater();
  run([outcome](MainWindowController& c) { c.finishConversion(outcome); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (conversion_) {
    conversion_->stopAndWait();
    conversion_.reset();
    run([](MainWindowController& c) { c.finishConversion({std::make_exception_ptr(Cancelled())}); });
  }
  // The batch windows go with the main window, and the program with it:
  // each stops its run and waits for the conversions under way to end
  // (between two rows) as it goes.
  qDeleteAll(findChildren<BatchWindow*>(Qt::FindDirectChildrenOnly));
  QWidget::closeEvent(event);
}

void MainWindow::onGrayscaleClicked(bool checked) {
  run([checked](MainWindowController& c) { c.setGrayscale(checked); });
}

void MainWindow::onQualityScrolled(int position) {
  run([position](MainWindowController& c) { c.setQuality(position); });
}

void MainWindow::onReductionSelected(int index) {
  run([index](MainWindowController& c) { c.setReduction(kReductions.at(static_cast<std::size_t>(index)).reduction); });
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
  // The whole window takes the drop, its controls included; a refused drag
  // shows the no-drop cursor.
  if (droppedFiles(event->mimeData()).empty()) {
    event->ignore();
  } else {
    event->acceptProposedAction();
  }
}

void MainWindow::dropEvent(QDropEvent* event) {
  std::vector<std::string> files = droppedFiles(event->mimeData());
  if (files.empty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  std::error_code error;
  if (files.size() > 1 || std::filesystem::is_directory(files.front(), error)) {
    openBatch(files);
    return;
  }
  // While a conversion runs the source stays as it is, in the dialog too.
  if (controller_.state().converting) return;
  // The file is read once the drop has ended: the program it was dragged
  // from is not kept waiting while an error box is open.
  QTimer::singleShot(0, this, [this, picked = std::move(files.front())] {
    if (controller_.state().converting) return;
    dialogs_->rememberSource(picked);
    run([&picked](MainWindowController& c) { c.chooseSource(picked); });
  });
}

void MainWindow::openBatch(const std::vector<std::string>& named) {
  const ConversionOptions conversion = batch::conversionFromMainWindow(state());
  // The newest batch window takes the files while nothing runs there;
  // otherwise they get a window of their own.
  const QList<BatchWindow*> open = findChildren<BatchWindow*>(Qt::FindDirectChildrenOnly);
  BatchWindow* window = nullptr;
  for (BatchWindow* candidate : open) {
    if (candidate->isVisible()) window = candidate;
  }
  if (!window || !window->add(named, conversion)) {
    window = new BatchWindow(named, conversion, this);
    window->show();
  }
  window->raise();
  window->activateWindow();
}

void MainWindow::onAbout() {
  // Shown modally; its result is not used.
  runHandler(
      this,
      [this] {
        if (!aboutBox_) aboutBox_ = new AboutBox(this);
        aboutBox_->exec();
      },
      [] {});
}

}  // namespace kastelmo
