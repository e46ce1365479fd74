// The window program: start-up and the event loop. It reads no command line
// of its own (QApplication takes Qt's own options, such as -platform).

#include <QApplication>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>

#include "resources/Version.h"
#include "ui/AboutBox.h"
#include "ui/AppIcon.h"
#include "ui/Application.h"
#include "ui/MainWindow.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  const QScreen* screen = QGuiApplication::primaryScreen();
  kastelmo::setUpApplication(app, screen ? screen->logicalDotsPerInch() : kastelmo::kDesignDpi);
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

  // The main window: its stored layout, then its creation handler.
  kastelmo::MainWindow mainWindow;
  // The about box, hidden until the version button shows it.
  auto* aboutBox = new kastelmo::AboutBox(&mainWindow);
  mainWindow.setAboutBox(aboutBox);

  mainWindow.show();
  // Closing the main window (the last visible one) ends the loop and the program.
  return app.exec();
}
