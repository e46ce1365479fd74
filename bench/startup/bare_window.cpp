// The yardstick for the window program's start-up: a bare Qt window of the
// same size with a few plain controls, no dialogs, no translations, no icon.

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QWidget>

// Builds one fixed-size window with controls placed by hand, shows it and runs the event loop
// until the window is closed. Each control is given a parent as it is made, and the parent deletes
// it, so nothing here is freed by hand.
int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Bare"));
  window.setFixedSize(465, 250);
  (new QLabel(QStringLiteral("Source"), &window))->setGeometry(8, 8, 171, 12);
  (new QLineEdit(QStringLiteral("path"), &window))->setGeometry(6, 25, 416, 20);
  (new QPushButton(QStringLiteral("..."), &window))->setGeometry(428, 25, 30, 21);
  (new QLineEdit(QStringLiteral("path"), &window))->setGeometry(6, 94, 415, 20);
  (new QPushButton(QStringLiteral("..."), &window))->setGeometry(428, 94, 30, 21);
  auto* group = new QGroupBox(QStringLiteral("Quality"), &window);
  group->setGeometry(223, 123, 234, 61);
  (new QScrollBar(Qt::Horizontal, group))->setGeometry(8, 19, 220, 16);
  (new QCheckBox(QStringLiteral("Gray"), &window))->setGeometry(17, 213, 163, 14);
  auto* choices = new QGroupBox(QStringLiteral("Colours"), &window);
  choices->setGeometry(8, 122, 209, 83);
  // Two columns of four, filled downwards: button 5 has column 5 / 4 = 1 and row 5 % 4 = 1, so it
  // sits at (108, 30) inside the group.
  for (int i = 0; i < 8; ++i) {
    (new QRadioButton(QString::number(i), choices))->setGeometry(8 + (i / 4) * 100, 14 + (i % 4) * 16, 100, 16);
  }
  (new QPushButton(QStringLiteral("Convert"), &window))->setGeometry(360, 223, 97, 20);
  // Comes after the controls are made: children added to a window already visible would stay
  // hidden until shown themselves.
  window.show();
  return app.exec();
}
