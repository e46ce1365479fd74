#pragma once

// The batch window: the files and folders dropped on the main window, each
// source with its information line, where the JPEGs go, what happens to an
// existing JPEG, the main window's settings, and the run with its progress,
// stop and summary. The rules are the core's BatchWindowController; the
// window hands it each user action and shows its state. Reading and
// converting run on the controller's threads; a timer takes their results in
// while they work, so both windows keep answering.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/BatchWindowController.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;
class QTreeWidget;

namespace kastelmo {

class BatchWindow : public QDialog {
  Q_OBJECT

 public:
  // Opens on |named| (read at once) with the main window's |conversion|.
  // With a parent it is still a window of its own, closed with it.
  BatchWindow(std::vector<std::string> named, const ConversionOptions& conversion, QWidget* parent = nullptr);
  ~BatchWindow() override;

  // More files and folders dropped on the main window: added, with its
  // settings as they are now, when nothing runs here. False when a run is
  // under way (the caller opens another window).
  bool add(const std::vector<std::string>& named, const ConversionOptions& conversion);

  // Asks for a folder, starting at |current|; returns the folder, or an
  // empty string when cancelled. The window's own shows the folder dialog.
  using FolderPicker = std::function<std::string(const std::string& current)>;
  void setFolderPicker(FolderPicker picker) { pickFolder_ = std::move(picker); }

  const batch::BatchWindowState& state() const { return controller_->state(); }
  bool idle() const { return controller_->idle(); }

 public slots:
  // Esc: stops a run; when nothing runs, closes the window.
  void reject() override;

 protected:
  // Closing while a run is under way stops it; the window closes once the
  // conversions under way have ended (they leave nothing behind).
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void onPoll();
  void onSubfoldersClicked(bool checked);
  void onPlacementClicked(int id);
  void onChooseFolder();
  void onExistingClicked(int id);
  void onStart();
  void onStop();
  void onOpenFolder();

 private:
  void createControls();
  // Shows the whole controller state; the list only where it changed.
  void showState();
  void showList();
  void showProgress();
  // Polls the controller while it works.
  void pollWhileBusy();

  std::unique_ptr<batch::BatchWindowController> controller_;
  FolderPicker pickFolder_;
  QTimer* poll_;
  bool closeWhenStopped_ = false;

  QLabel* sourcesCaption_;
  QTreeWidget* sourceList_;
  QCheckBox* subfoldersCheck_;
  QGroupBox* placementGroup_;
  QButtonGroup* placementButtons_;
  QRadioButton* besideSourceRadio_;
  QRadioButton* intoFolderRadio_;
  QLineEdit* folderEdit_;
  QPushButton* chooseFolderButton_;
  QGroupBox* existingGroup_;
  QButtonGroup* existingButtons_;
  QRadioButton* skipRadio_;
  QRadioButton* replaceRadio_;
  QGroupBox* settingsGroup_;
  QLabel* settingsLabel_;
  QProgressBar* progressBar_;
  QLabel* progressLabel_;
  QLabel* summaryLabel_;
  QPlainTextEdit* failuresEdit_;
  QPushButton* startButton_;
  QPushButton* stopButton_;
  QPushButton* openFolderButton_;
  QPushButton* closeButton_;
};

}  // namespace kastelmo
