#include "ui/Application.h"

#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QSocketNotifier>
#include <QTranslator>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstring>

#include "resources/Version.h"

namespace kastelmo {

int textHeightForDpi(double dpi) { return static_cast<int>(std::lround(kDesignTextHeight * dpi / kDesignDpi)); }

QFont windowFont(int pixelHeight) {
  QFont font(QString::fromUtf8(kWindowFontFamily));
  font.setPixelSize(pixelHeight);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

void prepareToolkitEnvironment() {
  // The windows scale themselves for the screen (the font by its dpi, then
  // every size by the new text height) and keep their stored positions; Qt's
  // own scaling would scale them a second time, positions included.
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
}

void setUpApplication(double dpi) {
  // The title names the program to the desktop; each window sets its own
  // caption (an application display name would be appended to every title).
  QApplication::setApplicationName(QString::fromUtf8(version::kProductName));
  QApplication::setStyle(QStringLiteral("Windows"));

  // Without the substitution Qt would take Latin letters and digits from a
  // Latin font and only the kana and kanji from a Japanese one.
  QFont::insertSubstitution(QString::fromUtf8(kWindowFontFamily), QString::fromUtf8(kWindowFontSubstitute));
  QApplication::setFont(windowFont(textHeightForDpi(dpi)));

  // Qt gives the X server each window title twice: in UTF-8, and in the C
  // library's character encoding (WM_NAME, which older window managers and
  // tools read). Under a locale without UTF-8, such as LANG=C, the Japanese
  // titles would reach WM_NAME as Latin-1 garbage; the character type alone
  // (not the language, dates or sorting) becomes C.UTF-8, which glibc always
  // has. Qt itself uses UTF-8 for file names whatever the locale.
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

namespace {
int terminationPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(terminationPipe[1], &byte, 1);
  errno = saved;
}
}  // namespace

void quitOnTerminationSignals() {
  // The handler only writes a byte; the event loop reads it and ends. Not
  // by quit(): that first asks every window to close, and a batch window
  // that is converting refuses (it stops its run and closes once stopped),
  // which cancels the quit and leaves the program running. The loop ends
  // at once instead; the windows go with the main window after it, each
  // stopping its run and waiting for the conversions under way (between
  // two rows), as closing the main window does.
  if (::pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
    char byte;
    while (::read(terminationPipe[0], &byte, 1) > 0) {
    }
    QCoreApplication::exit(0);
  });
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

bool installQtTranslation() {
  static const bool installed = [] {
    // Loaded by name, not by locale: the dialogs speak Japanese whatever LANG says.
    auto* translator = new QTranslator(qApp);
    if (!translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      delete translator;
      return false;
    }
    QApplication::installTranslator(translator);
    // The file type names the dialogs list ("Windows BMP 画像") follow the
    // default locale. (Sizes and dates follow the system's locale, which the
    // program leaves alone: switching the C library to a Japanese locale that
    // the system may not have would garble the windows' titles.)
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    return true;
  }();
  return installed;
}

}  // namespace kastelmo
