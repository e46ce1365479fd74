// The window program: start-up and the event loop. It reads no command line,
// and hands Qt none either: Qt's own options (-reverse, -qwindowtitle …) would
// change the window. The platform comes from QT_QPA_PLATFORM where one is set.
// Without a display to open the window on, it says so in one line and ends
// with status 1 before Qt is started.

#include <QApplication>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>

#include "app/DisplayCheck.h"
#include "base/MemoryReuse.h"
#include "base/StandardDescriptors.h"
#include "resources/Version.h"
#include "ui/AppIcon.h"
#include "ui/Application.h"
#include "ui/MainWindow.h"

int main(int argc, char* argv[]) {
  // First of all: a closed 0, 1 or 2 would be the number of the next file
  // opened (the display connection, a JPEG being written), and messages
  // printed would go into it.
  if (!kastelmo::openClosedStandardDescriptors()) return 1;
  kastelmo::keepFreedMemoryForReuse();
  if (const auto missing = kastelmo::missingDisplay()) {
    std::fprintf(stderr, "%s\n", missing->c_str());
    return 1;
  }
  int qtArgc = argc > 0 ? 1 : 0;  // the program's name only
  char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
  // A destination that is a pipe whose reader went away fails the write
  // (the error box reports it) instead of ending the program.
  std::signal(SIGPIPE, SIG_IGN);
  kastelmo::prepareToolkitEnvironment();
  QApplication app(qtArgc, qtArgv);
  kastelmo::quitOnTerminationSignals();
  const QScreen* screen = QGuiApplication::primaryScreen();
  kastelmo::setUpApplication(screen ? screen->logicalDotsPerInch() : kastelmo::kDesignDpi);
  // Every window's icon, and the desktop entry the desktop matches the windows with.
  QApplication::setWindowIcon(kastelmo::applicationIcon());
  QGuiApplication::setDesktopFileName(QString::fromUtf8(kastelmo::version::kApplicationId));

  // The program keeps no settings between runs. Qt's own file dialog would
  // remember its folder and history in the user's configuration: give it a
  // scratch folder that goes away with the program instead.
  QTemporaryDir settingsDir;
  if (settingsDir.isValid()) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
  }

  // The main window: its stored layout, then its creation handler. Its file
  // dialogs and about box are made when first used.
  kastelmo::MainWindow mainWindow;
  mainWindow.show();
  // Closing the main window (the last visible one) ends the loop and the program.
  return app.exec();
}
