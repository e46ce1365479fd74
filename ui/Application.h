#pragma once

// What every window of the program relies on, set once at start-up before any
// window exists: the widget style, the window font with its substitute and
// the application title; and Qt's own Japanese strings, loaded when the first
// dialog or box needs them rather than before the window shows.

#include <QFont>

namespace kastelmo {

// The font the windows ask for, and the text height their stored layouts were made with.
inline constexpr const char* kWindowFontFamily = "ＭＳ Ｐゴシック";
inline constexpr const char* kWindowFontSubstitute = "IPAPGothic";
inline constexpr int kDesignTextHeight = 12;
inline constexpr int kDesignDpi = 96;

// The text height on a screen of |dpi| logical pixels per inch: the stored
// height scaled by dpi / 96, rounded half away from zero (as MulDiv does).
int textHeightForDpi(double dpi);

// The window font at a given pixel height.
QFont windowFont(int pixelHeight);

// Settings Qt reads from the environment as the QApplication is made, so
// called before it: Qt's own screen scaling off (the windows scale themselves).
void prepareToolkitEnvironment();

// Style "Windows", the font substitution, the window font at |dpi| and the
// title "Kastelmo"; under a locale without UTF-8, UTF-8 characters for the
// C library (the windows' titles as the X server keeps them for older window
// managers). Called once the QApplication is made (Qt sets the C library's
// locale then).
void setUpApplication(double dpi = kDesignDpi);

// SIGTERM, SIGINT and SIGHUP end the event loop as closing the window does,
// so that the program cleans up behind itself (its scratch settings folder)
// instead of dying where it stands. A conversion under way is stopped between
// two rows and waited for as the main window goes, as on closing the window:
// its JPEG is not written and an existing one stays as it was.
void quitOnTerminationSignals();

// Installs Qt's Japanese translation of its own dialogs and buttons, once;
// later calls do nothing. Returns false when it cannot be loaded (the
// dialogs then speak English).
bool installQtTranslation();

}  // namespace kastelmo
