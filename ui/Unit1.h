#pragma once

// The main window TForm1: the controls of the stored layout as fields, the
// two file dialogs, and the handlers. Each handler is thin: it hands the
// controls' contents to the core, runs the core's handler through the one
// error guard, and shows the core's state again.

#include <QWidget>
#include <memory>

#include "core/Converter.h"
#include "core/Dialogs.h"

class QCheckBox;
class QDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kastelmo {

class OpenPictureDialog;
class QualityScrollBar;
class RadioGroup;
class SaveDialog;

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // The window with its own file dialogs and completion box.
  explicit TForm1(QWidget* parent = nullptr);
  // The window with |dialogs| standing in for them; |dialogs| must outlive it.
  explicit TForm1(Dialogs& dialogs, QWidget* parent = nullptr);
  ~TForm1() override;

  // The about box that Button3 shows; the window does not own it.
  void setAboutBox(QDialog* aboutBox) { Form2 = aboutBox; }

  // Applies a screen of |dpi| logical pixels per inch: the font scales by
  // dpi / 96, then, when the text height is no longer 12, every control's
  // position and size and the client area scale by the new height over 12.
  void scaleToDpi(double dpi);

  // Shows the whole core state in the controls.
  void showState();

  const Converter& converter() const { return *converter_; }

  // The controls, in creation order. Label5 and ScrollBar1 lie inside GroupBox1.
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label6;
  QLineEdit* Edit1;
  QLineEdit* Edit2;
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* cmdConvert;
  QGroupBox* GroupBox1;
  QLabel* Label5;
  QualityScrollBar* ScrollBar1;
  QCheckBox* chkGrayScale;
  RadioGroup* RadioGroup1;
  QPushButton* Button3;

  // The two file dialogs, one object each for the window's life.
  OpenPictureDialog* OpenPictureDialog1;
  SaveDialog* SaveDialog1;

 public slots:
  void FormCreate();
  void Button1Click();
  void Button2Click();
  void cmdConvertClick();
  void chkGrayScaleClick();
  void ScrollBar1Scroll(int position);
  void Button3Click();

 private:
  TForm1(Dialogs* dialogs, QWidget* parent);
  void createControls();
  // Places every control at its stored bounds scaled by |numerator| / |denominator|.
  void placeControls(int numerator, int denominator);
  void fitLabel(QLabel* label);
  void setLabelText(QLabel* label, const std::string& text);
  // Runs one core handler with the controls' contents handed over first.
  void run(void (Converter::*handler)());
  void readControls();

  std::unique_ptr<Dialogs> ownDialogs_;
  std::unique_ptr<Converter> converter_;
  QDialog* Form2 = nullptr;
  int textHeight_;
  int label5Right_ = 0;  // Label5 grows to the left from here
};

}  // namespace kastelmo
