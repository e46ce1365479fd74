#pragma once

// Unit2: the about box TForm2, which names the program and its version.

#include <QDialog>

class QLabel;
class QPushButton;

namespace kastelmo {

class TForm2 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm2(QWidget* parent = nullptr);

  QLabel* Label1;
  QLabel* Image1;
  QLabel* Label2;
  QLabel* Label3;
  QPushButton* Button1;

 private slots:
  void Button1Click();
};

}  // namespace kastelmo
