// The widget tests' own main: a QApplication set up as the program sets it
// up (style, font at the screen's dpi, Qt's Japanese strings), on the
// offscreen platform unless another one is asked for.

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QStandardPaths>
#include <cstdlib>

#include "ui/Application.h"

int main(int argc, char* argv[]) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Qt's file dialog keeps its history in the user's settings; tests keep theirs apart.
  QStandardPaths::setTestModeEnabled(true);
  kastelmo::prepareToolkitEnvironment();
  QApplication app(argc, argv);
  // The window font at the screen's dpi, as the program sets it (96 unless
  // QT_FONT_DPI says otherwise).
  const QScreen* screen = QGuiApplication::primaryScreen();
  kastelmo::setUpApplication(screen ? screen->logicalDotsPerInch() : kastelmo::kDesignDpi);
  if (!kastelmo::installQtTranslation()) {
    fprintf(stderr, "Qt's Japanese translation qtbase_ja is missing (package qt6-translations-l10n)\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
