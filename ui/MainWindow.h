#pragma once

// The main window: the controls of the stored layout, the two file dialogs,
// and one slot per user action. Each slot hands what the user did to the
// controller through the one error guard, then shows the controller's state.

#include <QWidget>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/Dialogs.h"
#include "core/MainWindowController.h"

class QCheckBox;
class QCloseEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kastelmo {

class BackgroundConversion;
class DestFileDialog;
class QualityScrollBar;
class RadioGroup;
class SourceFileDialog;

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  // The window with its own file dialogs and completion box.
  explicit MainWindow(QWidget* parent = nullptr);
  // The window with |dialogs| standing in for them; |dialogs| must outlive it.
  explicit MainWindow(Dialogs& dialogs, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The box that the version button shows instead of the program's own about
  // box (made at its first showing); the window does not own it.
  void setAboutBox(QDialog* aboutBox) { aboutBox_ = aboutBox; }

  // Applies a screen of |dpi| logical pixels per inch: the font scales by
  // dpi / 96, then, when the text height is no longer 12, every control's
  // position and size and the client area scale by the new height over 12.
  void scaleToDpi(double dpi);

  const MainWindowState& state() const { return controller_.state(); }

  // A conversion runs on the worker thread, or its outcome is being shown.
  bool isConverting() const { return conversion_ != nullptr; }
  // The running conversion's progress box while it is shown, else null.
  QWidget* progressBox() const;

 protected:
  // One local file dropped on the window is picked as the source dialog
  // would pick it, once the drop has ended; several local files, or a
  // folder, open the batch window (or go to the open one while it is idle);
  // anything else is refused.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // Closing the window stops a running conversion and waits for it (nothing
  // is written), and closes the batch windows, each stopping its run first.
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void onChooseSource();
  void onChooseDestination();
  void onConvert();
  void onGrayscaleClicked(bool checked);
  void onQualityScrolled(int position);
  void onReductionSelected(int index);
  void onAbout();
  void onConversionEnded(kastelmo::ConversionOutcome outcome);

 private:
  class WindowDialogs;

  MainWindow(Dialogs* dialogs, QWidget* parent);
  void createControls();
  // Gives every control its name (and where needed a description) for assistive technology.
  void nameControls();
  // Places every control at its stored bounds scaled by |numerator| / |denominator|.
  void placeControls(int numerator, int denominator);
  void fitLabel(QLabel* label);
  void setLabelText(QLabel* label, const std::string& text);
  // Runs |action| on the controller through the error guard, then shows the
  // state, and the completion box when the state says it is due.
  template <class Action>
  void run(Action action);
  // Shows the completion box when it is due, then reports it dismissed.
  void showCompletionIfDue();
  // Shows the whole controller state in the controls.
  void showState();
  // Takes the focus from the convert button when it is about to be disabled:
  // the window keeps the focus itself, and enabling the button again does
  // not give it back (Qt would pass it on to the next control).
  void releaseConvertFocus();
  // The batch window for |named| with the settings as they are now.
  void openBatch(const std::vector<std::string>& named);
  // Takes the focus from any control while they are locked for a conversion.
  void releaseControlFocus();

  // The controls, in creation order. The quality label and bar lie inside the quality group.
  QLabel* sourceInfoLabel_;
  QLabel* sourceCaption_;
  QLabel* destCaption_;
  QLabel* qualityHint_;
  QLabel* resultLabel_;
  QLineEdit* sourcePathEdit_;
  QLineEdit* destPathEdit_;
  QPushButton* chooseSourceButton_;
  QPushButton* chooseDestButton_;
  QPushButton* convertButton_;
  QGroupBox* qualityGroup_;
  QLabel* qualityValueLabel_;
  QualityScrollBar* qualityBar_;
  QCheckBox* grayscaleCheck_;
  RadioGroup* reductionGroup_;
  QPushButton* aboutButton_;

  // The two file dialogs, one object each for the window's life from its
  // first use on; made then, so that they cost the start nothing.
  SourceFileDialog& sourceDialog();
  DestFileDialog& destDialog();
  SourceFileDialog* sourceDialog_ = nullptr;
  DestFileDialog* destDialog_ = nullptr;

  std::unique_ptr<Dialogs> ownDialogs_;
  Dialogs* dialogs_;
  MainWindowController controller_;
  QDialog* aboutBox_ = nullptr;
  // The conversion on the worker thread, from the convert button until its outcome is shown.
  std::unique_ptr<BackgroundConversion> conversion_;
  int textHeight_;
  int qualityValueRight_ = 0;  // the quality label grows to the left from here
};

}  // namespace kastelmo
