/*
 * Shows what a BatchWindowController holds in a modeless window and passes the user's clicks back
 * to it. The controller owns the choices, the list and the run; after a click has changed
 * something, showState() writes the widgets anew from its state. While the controller is busy, a
 * timer polls it: update() tells whether the state needs showing again, and the progress figures
 * are shown on every tick. The timer stops itself once the work is over, so a call that may start
 * work has to be followed by pollWhileBusy(). Closing during work only asks for a stop, and the
 * poll closes the window later.
 */
#include "ui/BatchWindow.h"

#include <QAbstractItemView>
#include <QBrush>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColor>
#include <QCompleter>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/Texts.h"
#include "ui/Accessible.h"
#include "ui/Application.h"
#include "ui/FileNames.h"

namespace kastelmo {

namespace {

using batch::BatchPhase;
using batch::ListedSource;
using batch::Placement;
using batch::WhenExists;

// Often enough for the list to fill in as it is read and for the figures
// to move smoothly; rarely enough to cost nothing.
constexpr int kPollMilliseconds = 100;
// The bar's full range: a done fraction of 0.25 becomes 250, finer than whole percents.
constexpr int kProgressSteps = 1000;
constexpr QSize kWindowSize{720, 560};
constexpr QColor kBadColour{192, 0, 0};

QString u8(const char* text) { return QString::fromUtf8(text); }
// For UTF-8 texts; file and folder paths go through pathText() and fileNameOf() instead.
QString qs(const std::string& text) { return QString::fromStdString(text); }

// Returns the widget with its own type, so that making, naming and assigning it fit in one
// expression.
template <class Widget>
Widget* named(Widget* widget, const char* name, const char* accessibleName, const char* description = nullptr) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setAccessibleName(u8(accessibleName));
  if (description) widget->setAccessibleDescription(u8(description));
  return widget;
}

// A label whose text changes carries it in its accessible name, as the main
// window's do: a screen reader tells what it shows now, not only what it is for.
void nameWithText(QLabel* label, const char* purpose) {
  const QString name = accessibleLabelName(purpose, label->text());
  // The progress line passes here on every poll tick, so a name that has not changed is not set
  // again.
  if (label->accessibleName() != name) label->setAccessibleName(name);
}

// The button's text is its accessible name as well, so a button whose text says little needs
// another name afterwards. With autoDefault on, Return presses the button that has the focus, and
// the default button when the focus is on none of them.
QPushButton* makeButton(const char* name, const char* text, QWidget* parent, const char* description = nullptr) {
  auto* button = named(new QPushButton(u8(text), parent), name, text, description);
  button->setAutoDefault(true);
  return button;
}

// Qt's own folder dialog, in Japanese.
class FolderDialog : public QFileDialog {
 public:
  FolderDialog(QWidget* owner, const QString& start) : QFileDialog(owner, u8(texts::kBatchFolderDialogTitle), start) {
    setObjectName(QStringLiteral("folderDialog"));
    // done() relies on this: the line edit it looks for is a child widget of Qt's own dialog,
    // which a native dialog would not have.
    setOption(DontUseNativeDialog);
    setOption(ShowDirsOnly);
    setFileMode(Directory);
  }

  void done(int result) override {
    // As the main window's file dialogs: a path typed and confirmed with
    // Return must not leave the completion list open to swallow the next click.
    if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
      if (QCompleter* completer = edit->completer(); completer && completer->popup()) completer->popup()->hide();
    }
    QFileDialog::done(result);
  }
};

// Returns the chosen folder, or an empty string when the dialog is cancelled. The translation is
// installed before the dialog is built, so that its strings are made in Japanese; if it cannot be
// loaded, the dialog opens all the same. Without a current folder it starts in the process's
// working directory.
std::string pickFolderWithDialog(QWidget* owner, const std::string& current) {
  installQtTranslation();
  FolderDialog dialog(owner, current.empty() ? QDir::currentPath() : pathText(current));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return fileNameOf(dialog.selectedFiles().first());
}

}  // namespace

// The controls are created without values; showState() gives them their first ones, so it has to
// come after createControls(). The controller may already be busy with the files it was given,
// hence the poll at the end.
BatchWindow::BatchWindow(std::vector<std::string> named, const ConversionOptions& conversion, QWidget* parent)
    : QDialog(parent),
      controller_(std::make_unique<batch::BatchWindowController>(std::move(named), conversion)),
      pickFolder_([this](const std::string& current) { return pickFolderWithDialog(this, current); }) {
  setObjectName(QStringLiteral("batchWindow"));
  setWindowTitle(u8(texts::kBatchWindowTitle));
  // Replaces the flags QDialog sets for itself, so that the window can be minimised and maximised.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  // An accepted close deletes the object: it has to be made with new, and a pointer kept elsewhere
  // must notice when it goes.
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  poll_ = new QTimer(this);
  poll_->setInterval(kPollMilliseconds);
  connect(poll_, &QTimer::timeout, this, &BatchWindow::onPoll);
  createControls();
  resize(kWindowSize);
  // The keys start at the top of the window, on the list.
  sourceList_->setFocus();
  showState();
  pollWhileBusy();
}

// The controller's end stops a run and waits for its threads.
BatchWindow::~BatchWindow() = default;

// Builds the widgets, their layout, the tab order and the connections, but leaves the choices
// unset: which boxes and radios are checked comes from the controller's state through showState().
void BatchWindow::createControls() {
  sourcesCaption_ = named(new QLabel(this), "sourcesCaption", texts::kBatchSourcesCaption);
  sourceList_ =
      named(new QTreeWidget(this), "sourceList", texts::kBatchSourcesCaption, texts::kBatchSourcesDescription);
  // File, information and result, in the order in which showList() fills columns 0 to 2.
  sourceList_->setColumnCount(3);
  sourceList_->setHeaderLabels(
      {u8(texts::kBatchColumnFile), u8(texts::kBatchColumnInfo), u8(texts::kBatchColumnResult)});
  sourceList_->setRootIsDecorated(false);
  // Lets the view measure one row instead of each of them, which matters for a long list; it needs
  // every row to stay equally high.
  sourceList_->setUniformRowHeights(true);
  sourceList_->setSelectionMode(QAbstractItemView::SingleSelection);
  sourceList_->setTextElideMode(Qt::ElideLeft);  // the end of a long path says the most
  sourceList_->header()->resizeSection(0, 300);
  sourceList_->header()->resizeSection(1, 230);
  sourcesCaption_->setBuddy(sourceList_);

  subfoldersCheck_ =
      named(new QCheckBox(u8(texts::kBatchSubfolders), this), "subfoldersCheck", texts::kBatchSubfolders);

  placementGroup_ =
      named(new QGroupBox(u8(texts::kBatchPlacementGroup), this), "placementGroup", texts::kBatchPlacementGroup);
  besideSourceRadio_ = named(new QRadioButton(u8(texts::kBatchBesideSource), placementGroup_), "besideSourceRadio",
                             texts::kBatchBesideSource);
  intoFolderRadio_ =
      named(new QRadioButton(u8(texts::kBatchIntoFolder), placementGroup_), "intoFolderRadio", texts::kBatchIntoFolder);
  folderEdit_ = named(new QLineEdit(placementGroup_), "folderEdit", texts::kBatchFolderDescription);
  // The folder changes through the chooser alone, yet the field keeps its place in the tab order,
  // so a long path can still be scrolled and copied.
  folderEdit_->setReadOnly(true);
  folderEdit_->setPlaceholderText(u8(texts::kBatchFolderPrompt));
  chooseFolderButton_ =
      makeButton("chooseFolderButton", texts::kBrowseButton, placementGroup_, texts::kBatchChooseFolderDescription);
  // Replaces the name makeButton() took from the button's text, which does not say what is being
  // chosen.
  chooseFolderButton_->setAccessibleName(u8(texts::kBatchChooseFolderDescription));
  chooseFolderButton_->setFixedWidth(30);  // as the main window's "..." buttons
  placementButtons_ = new QButtonGroup(this);
  // The button ids are the enum's own values, and onPlacementClicked() casts the id straight back.
  // The group below works the same way with WhenExists.
  placementButtons_->addButton(besideSourceRadio_, static_cast<int>(Placement::BesideSource));
  placementButtons_->addButton(intoFolderRadio_, static_cast<int>(Placement::IntoFolder));
  auto* placementLayout = new QGridLayout(placementGroup_);
  placementLayout->addWidget(besideSourceRadio_, 0, 0, 1, 3);
  placementLayout->addWidget(intoFolderRadio_, 1, 0);
  placementLayout->addWidget(folderEdit_, 1, 1);
  placementLayout->addWidget(chooseFolderButton_, 1, 2);
  placementLayout->setColumnStretch(1, 1);

  existingGroup_ =
      named(new QGroupBox(u8(texts::kBatchExistingGroup), this), "existingGroup", texts::kBatchExistingGroup);
  skipRadio_ =
      named(new QRadioButton(u8(texts::kBatchSkipExisting), existingGroup_), "skipRadio", texts::kBatchSkipExisting);
  replaceRadio_ = named(new QRadioButton(u8(texts::kBatchReplaceExisting), existingGroup_), "replaceRadio",
                        texts::kBatchReplaceExisting);
  existingButtons_ = new QButtonGroup(this);
  existingButtons_->addButton(skipRadio_, static_cast<int>(WhenExists::Skip));
  existingButtons_->addButton(replaceRadio_, static_cast<int>(WhenExists::Replace));
  auto* existingLayout = new QHBoxLayout(existingGroup_);
  existingLayout->addWidget(skipRadio_);
  existingLayout->addWidget(replaceRadio_);
  existingLayout->addStretch(1);

  settingsGroup_ =
      named(new QGroupBox(u8(texts::kBatchSettingsGroup), this), "settingsGroup", texts::kBatchSettingsGroup);
  settingsLabel_ = named(new QLabel(settingsGroup_), "settingsLabel", texts::kBatchSettingsGroup);
  settingsLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* settingsLayout = new QHBoxLayout(settingsGroup_);
  settingsLayout->addWidget(settingsLabel_);

  progressBar_ = named(new QProgressBar(this), "progressBar", texts::kBatchProgressDescription);
  progressBar_->setRange(0, kProgressSteps);
  progressBar_->setValue(0);
  progressBar_->setTextVisible(false);
  progressLabel_ = named(new QLabel(this), "progressLabel", texts::kBatchProgressDescription);
  summaryLabel_ = named(new QLabel(this), "summaryLabel", texts::kBatchSummaryName);
  failuresEdit_ = named(new QPlainTextEdit(this), "failuresEdit", texts::kBatchFailuresCaption);
  failuresEdit_->setReadOnly(true);
  // A long list of failures scrolls within this height instead of squeezing the source list.
  failuresEdit_->setMaximumHeight(80);
  failuresEdit_->hide();

  startButton_ = makeButton("startButton", texts::kBatchStartButton, this);
  startButton_->setDefault(true);
  stopButton_ = makeButton("stopButton", texts::kBatchStopButton, this, texts::kBatchStopDescription);
  openFolderButton_ = makeButton("openFolderButton", texts::kBatchOpenFolderButton, this);
  closeButton_ = makeButton("closeButton", texts::kBatchCloseButton, this);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(openFolderButton_);
  buttons->addStretch(1);
  buttons->addWidget(startButton_);
  buttons->addWidget(stopButton_);
  buttons->addWidget(closeButton_);
  auto* progressRow = new QHBoxLayout;
  progressRow->addWidget(progressBar_, 1);
  progressRow->addWidget(progressLabel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(sourcesCaption_);
  // The list alone has a stretch factor, so it takes the height gained when the window grows.
  layout->addWidget(sourceList_, 1);
  layout->addWidget(subfoldersCheck_);
  layout->addWidget(placementGroup_);
  layout->addWidget(existingGroup_);
  layout->addWidget(settingsGroup_);
  layout->addLayout(progressRow);
  layout->addWidget(summaryLabel_);
  layout->addWidget(failuresEdit_);
  layout->addLayout(buttons);

  const QList<QWidget*> chain{sourceList_,         subfoldersCheck_, besideSourceRadio_, intoFolderRadio_, folderEdit_,
                              chooseFolderButton_, skipRadio_,       replaceRadio_,      startButton_,     stopButton_,
                              openFolderButton_,   closeButton_,     failuresEdit_};
  // Links each control to the next, front to back: 0 to 1, then 1 to 2, and so on. The order
  // differs from the layout in two places: the folder button, leftmost in its row, comes after
  // Start and Stop, and the failures, shown above the buttons, come last.
  for (qsizetype i = 1; i < chain.size(); ++i) setTabOrder(chain.at(i - 1), chain.at(i));

  // These are the clicked signals, not toggled ones: setChecked() does not emit them, so
  // showState() can set the boxes and radios without calling the handlers again.
  connect(subfoldersCheck_, &QCheckBox::clicked, this, &BatchWindow::onSubfoldersClicked);
  connect(placementButtons_, &QButtonGroup::idClicked, this, &BatchWindow::onPlacementClicked);
  connect(chooseFolderButton_, &QPushButton::clicked, this, &BatchWindow::onChooseFolder);
  connect(existingButtons_, &QButtonGroup::idClicked, this, &BatchWindow::onExistingClicked);
  connect(startButton_, &QPushButton::clicked, this, &BatchWindow::onStart);
  connect(stopButton_, &QPushButton::clicked, this, &BatchWindow::onStop);
  connect(openFolderButton_, &QPushButton::clicked, this, &BatchWindow::onOpenFolder);
  connect(closeButton_, &QPushButton::clicked, this, &BatchWindow::close);
}

// Takes more files only while the controller is idle. Otherwise it returns false and changes
// nothing, and the caller has to deal with the files it still holds.
bool BatchWindow::add(const std::vector<std::string>& named, const ConversionOptions& conversion) {
  if (!controller_->idle()) return false;
  controller_->add(named, conversion);
  showState();
  pollWhileBusy();
  return true;
}

void BatchWindow::pollWhileBusy() {
  // Starting a running QTimer begins its interval afresh, so without the isActive() check repeated
  // calls would put off the next tick.
  if (controller_->busy() && !poll_->isActive()) poll_->start();
}

void BatchWindow::onPoll() {
  // Fetched before busy() is asked, so that the tick that finds the work over still shows its last
  // results before the timer stops.
  if (controller_->update()) showState();
  showProgress();
  if (controller_->busy()) return;
  poll_->stop();
  // Comes back to closeEvent(), which lets the close through once the controller is idle. It stays
  // the last statement, as the window is deleted after it.
  if (closeWhenStopped_) close();
}

// Lists the sources first and the unreadable folders after them: 5 sources and 2 folders fill rows
// 0 to 4 and 5 to 6. The items are made anew only when the number of rows changes; otherwise they
// are edited in place, which keeps the selection and the scroll position.
void BatchWindow::showList() {
  const auto& sources = controller_->state().sources;
  const auto& unreadable = controller_->state().unreadableFolders;
  const int rows = static_cast<int>(sources.size() + unreadable.size());
  if (sourceList_->topLevelItemCount() != rows) {
    sourceList_->clear();
    QList<QTreeWidgetItem*> items;
    for (int i = 0; i < rows; ++i) items << new QTreeWidgetItem;
    // Added in one call, so the view is told once rather than per row; the tree owns the items
    // from here on and clear() deletes them.
    sourceList_->addTopLevelItems(items);
  }
  const auto setRow = [this](int row, const std::string& file, const std::string& info, const std::string& result) {
    QTreeWidgetItem* item = sourceList_->topLevelItem(row);
    const QString texts[] = {pathText(file), qs(info), qs(result)};
    for (int column = 0; column < 3; ++column) {
      // Only cells that differ are written, since this runs over the whole list at each change of
      // state. The tooltip holds the full text, which the column may cut short.
      if (item->text(column) != texts[column]) {
        item->setText(column, texts[column]);
        item->setToolTip(column, texts[column]);
      }
    }
  };
  // A file that cannot be converted shows its reason in red.
  const auto markBad = [this](int row, bool bad) {
    QTreeWidgetItem* item = sourceList_->topLevelItem(row);
    // The empty brush gives a row its normal colour back when it no longer stands for a bad file.
    const QBrush brush = bad ? QBrush(kBadColour) : QBrush();
    if (item->foreground(1) != brush) item->setForeground(1, brush);
  };
  int row = 0;
  for (const ListedSource& listed : sources) {
    // Until a file has been checked, its row shows the reading text in place of its information.
    const std::string info = listed.check == ListedSource::Check::Reading ? texts::kBatchReading : listed.info;
    markBad(row, listed.check == ListedSource::Check::Bad);
    setRow(row++, listed.source.path, info, listed.result);
  }
  for (const std::string& message : unreadable) {
    markBad(row, true);
    // A folder that could not be read has no file to name: the first cell stays empty and the
    // message stands in the information column, in red.
    setRow(row++, {}, message, texts::kBatchUnreadable);
  }
}

// Writes every control from the controller's state. Handlers call it even when the controller may
// have turned a choice down, because a click has by then already changed the control on the
// screen.
void BatchWindow::showState() {
  const batch::BatchWindowState& s = controller_->state();
  std::string caption = texts::kBatchSourcesCaption;
  if (s.phase == BatchPhase::Reading) {
    caption += " ";
    caption += texts::kBatchReading;
  } else {
    caption += " " + texts::batchSourceCountText(s.sources.size());
    // Asked only after the reading is over. An empty list counts as having no bitmaps too, because
    // none_of() is true for an empty range.
    if (std::none_of(s.sources.begin(), s.sources.end(),
                     [](const ListedSource& l) { return l.check == ListedSource::Check::Bitmap; })) {
      caption += std::string("　") + texts::kBatchNoBitmaps;
    }
  }
  sourcesCaption_->setText(qs(caption));
  sourcesCaption_->setAccessibleName(sourcesCaption_->text());
  showList();

  subfoldersCheck_->setChecked(s.recursive);
  // Both radios are set, since the checked button of an exclusive group ignores setChecked(false).
  // Going from beside the source to a folder, the first call does nothing and the second moves the
  // mark.
  besideSourceRadio_->setChecked(s.placement == Placement::BesideSource);
  intoFolderRadio_->setChecked(s.placement == Placement::IntoFolder);
  // Left alone while the path is the same, so that the user's cursor and selection in the field
  // survive. setText() puts the cursor at the end; moving it to 0 shows the start of a new path.
  if (folderEdit_->text() != pathText(s.outputFolder)) {
    folderEdit_->setText(pathText(s.outputFolder));
    folderEdit_->setCursorPosition(0);
  }
  skipRadio_->setChecked(s.whenExists == WhenExists::Skip);
  replaceRadio_->setChecked(s.whenExists == WhenExists::Replace);
  settingsLabel_->setText(qs(s.settingsLine));
  nameWithText(settingsLabel_, texts::kBatchSettingsGroup);
  // Disabling a group box disables everything in it, so the radios, the folder field and its
  // button need no calls of their own. The casts give the list one common type.
  for (QWidget* choice : {static_cast<QWidget*>(subfoldersCheck_), static_cast<QWidget*>(placementGroup_),
                          static_cast<QWidget*>(existingGroup_)}) {
    choice->setEnabled(s.choicesEnabled);
  }

  const bool running = s.phase == BatchPhase::Running;
  // A button about to be disabled hands the focus on first, so that the keys go on working.
  QWidget* focused = focusWidget();
  if (focused == startButton_ && !s.startEnabled) stopButton_->setFocus();
  if (focused == stopButton_ && !running) (s.summary ? openFolderButton_ : closeButton_)->setFocus();
  startButton_->setEnabled(s.startEnabled);
  stopButton_->setEnabled(running);
  // Needs both a finished or stopped run and a folder the controller names for it.
  openFolderButton_->setEnabled(s.summary.has_value() && !s.folderToOpen.empty());

  if (s.summary) {
    const batch::BatchSummary& summary = *s.summary;
    summaryLabel_->setText(
        qs(std::string(summary.stopped ? texts::kBatchStopped : texts::kBatchFinished) + "　" +
           texts::batchCountsLine(summary.converted, summary.skipped, summary.failed, summary.notConverted)));
    QString failures;
    for (const std::string& failure : summary.failures) failures += qs(failure) + QLatin1Char('\n');
    // trimmed() drops the line break after the last failure, which would show as an empty line.
    failuresEdit_->setPlainText(failures.trimmed());
    failuresEdit_->setVisible(!summary.failures.empty());
  } else {
    // Without a summary there is no result to report, so the line is empty except while a stop is
    // being carried out.
    summaryLabel_->setText(s.phase == BatchPhase::Stopping ? u8(texts::kBatchStopping) : QString());
    failuresEdit_->clear();
    failuresEdit_->hide();
  }
  nameWithText(summaryLabel_, texts::kBatchSummaryName);
  showProgress();
}

// Shows the figures during a run, while it stops and as long as its summary stands; at other
// times, or without figures, it resets the bar and clears the line.
void BatchWindow::showProgress() {
  const std::optional<batch::ProgressFigures> f = controller_->figures();
  const BatchPhase phase = controller_->state().phase;
  const bool shown = phase == BatchPhase::Running || phase == BatchPhase::Stopping || controller_->state().summary;
  if (!f || !shown) {
    progressBar_->setValue(0);
    progressLabel_->clear();
    nameWithText(progressLabel_, texts::kBatchProgressDescription);
    return;
  }
  // By bytes: a long file moves the bar while it converts. Without bytes
  // (all the sources empty) the files count.
  const double done = f->bytes > 0   ? static_cast<double>(f->bytesDone) / static_cast<double>(f->bytes)
                      : f->files > 0 ? static_cast<double>(f->filesDone) / static_cast<double>(f->files)
                                     : 1.0;
  // With 3 MB of 12 MB done the fraction is 0.25 and the bar stands at 250; 2 of 8 empty files
  // give the same. With neither bytes nor files there is nothing to divide by, and the bar is
  // full.
  progressBar_->setValue(static_cast<int>(std::lround(done * kProgressSteps)));
  // Null when there is no estimate or every file is done. Otherwise it points into f, which lives
  // until the function returns.
  const double* left = f->secondsLeft && f->filesDone < f->files ? &*f->secondsLeft : nullptr;
  progressLabel_->setText(qs(texts::batchProgressLine(f->filesDone, f->files, f->bytesPerSecond, left)));
  nameWithText(progressLabel_, texts::kBatchProgressDescription);
}

void BatchWindow::onSubfoldersClicked(bool checked) {
  // Another setting here can make the controller read the folders again, hence the poll below.
  controller_->setRecursive(checked);
  showState();
  pollWhileBusy();
}

void BatchWindow::onPlacementClicked(int id) {
  const auto placement = static_cast<Placement>(id);
  if (placement == Placement::IntoFolder && controller_->state().outputFolder.empty()) {
    // A folder is needed: ask for it at once.
    onChooseFolder();
  }
  // Passed on even if the folder dialog was cancelled. The click has already moved the radio mark,
  // so showState() then sets it to the placement the controller really holds.
  controller_->setPlacement(placement);
  showState();
}

void BatchWindow::onChooseFolder() {
  const std::string folder = pickFolder_(controller_->state().outputFolder);
  // A cancelled dialog gives an empty string, and that is handed over as well.
  controller_->chooseOutputFolder(folder);
  showState();
}

void BatchWindow::onExistingClicked(int id) {
  controller_->setWhenExists(static_cast<WhenExists>(id));
  showState();
}

void BatchWindow::onStart() {
  controller_->start();
  showState();
  pollWhileBusy();
}

// Does not wait for the run to end. The timer that has followed the run goes on until the
// controller is no longer busy, so no new poll is started here.
void BatchWindow::onStop() {
  controller_->stop();
  showState();
}

void BatchWindow::onOpenFolder() {
  const std::string& folder = controller_->state().folderToOpen;
  // fromLocalFile() escapes characters such as # and %, which would otherwise be read as parts of
  // a URL.
  if (!folder.empty()) QDesktopServices::openUrl(QUrl::fromLocalFile(pathText(folder)));
}

// Esc arrives here. During work it only stops the run and leaves the window open, unlike the close
// button. When idle, QDialog::closeEvent() comes through here too, so the idle test must let that
// call pass.
void BatchWindow::reject() {
  if (controller_->idle()) {
    QDialog::reject();
  } else {
    onStop();
  }
}

void BatchWindow::closeEvent(QCloseEvent* event) {
  if (controller_->idle()) {
    QDialog::closeEvent(event);
    return;
  }
  // The close is refused for now because deleting the window would wait for the controller's
  // threads and freeze the screen meanwhile. The flag makes onPoll() repeat the close once the
  // controller is no longer busy.
  onStop();
  closeWhenStopped_ = true;
  event->ignore();
}

}  // namespace kastelmo
