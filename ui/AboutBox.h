#pragma once

// The about box. It names the program and its version from the
// version record, shows the application icon, a notice line and the
// project's web address. The main window makes it at the first press of its
// version button and keeps it for the rest of the run: shown modally, hidden
// again by OK (Enter, Space or a click) or the window's close button, and
// shown the next time at the same place. Esc does nothing.

#include <QDialog>

class QKeyEvent;
class QLabel;
class QPushButton;

namespace kastelmo {

class AboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit AboutBox(QWidget* parent = nullptr);

  // The stored layout, at the 12-pixel text height the form was designed with.
  static constexpr int kDesignLeft = 271;
  static constexpr int kDesignTop = 213;
  static constexpr int kDesignClientWidth = 424;
  static constexpr int kDesignClientHeight = 71;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QLabel* titleLabel_;
  QLabel* iconLabel_;
  QLabel* copyrightLabel_;
  QLabel* urlLabel_;
  QPushButton* okButton_;
};

}  // namespace kastelmo
