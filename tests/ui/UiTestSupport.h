#pragma once

// Helpers for the widget tests: acting on a modal box or dialog that a click
// is about to open, a fake for the window's dialogs, and scratch files.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/BmpBuilder.h"
#include "support/FakeDialogs.h"
#include "support/ScratchFolder.h"
#include "ui/Controls.h"
#include "ui/FileDialogs.h"

namespace kastelmo::test {

// Rejects |modal| if it is still open |timeoutMs| from now: the action meant
// to close it did not, and the test fails instead of hanging.
inline void expectClosed(QWidget* modal, int timeoutMs) {
  QPointer<QWidget> watched(modal);
  QTimer::singleShot(timeoutMs, qApp, [watched] {
    if (!watched || !watched->isVisible()) return;
    ADD_FAILURE() << "a modal window stayed open after the test acted on it: " << watched->metaObject()->className();
    if (auto* dialog = qobject_cast<QDialog*>(watched.data())) dialog->reject();
  });
}

// Watches for the next modal widget for which |matches| holds and calls
// |action| with it from the event loop that the modal widget runs. Start it
// before the click that opens the widget. If none turns up within |timeoutMs|,
// or the widget is still open |timeoutMs| after the action, the test fails
// and the modal widget is rejected, so that a test never hangs.
inline void whenModal(std::function<bool(QWidget*)> matches, std::function<void(QWidget*)> action,
                      int timeoutMs = 10000) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  const QDeadlineTimer deadline(timeoutMs);
  QObject::connect(timer, &QTimer::timeout, qApp, [=] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->isVisible() && matches(modal)) {
      timer->stop();
      timer->deleteLater();
      expectClosed(modal, timeoutMs);
      action(modal);
    } else if (deadline.hasExpired()) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "the expected modal window did not open";
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    }
  });
  timer->start();
}

template <class Widget>
void whenModal(std::function<void(Widget*)> action, int timeoutMs = 10000) {
  whenModal([](QWidget* w) { return qobject_cast<Widget*>(w) != nullptr; },
            [action](QWidget* w) { action(qobject_cast<Widget*>(w)); }, timeoutMs);
}

// What a message box showed, recorded while it was open.
struct BoxSeen {
  bool seen = false;
  QString text, caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QWidget* owner = nullptr;
  int buttonCount = 0;
  bool okOnly = false;
  Qt::TextFormat format = Qt::AutoText;
};

// Records the next message box and closes it with its OK button; |behind|
// runs while the box is still open (to look at the window behind it).
inline void closeNextBox(BoxSeen& seen, std::function<void()> behind = {}) {
  whenModal<QMessageBox>([&seen, behind](QMessageBox* box) {
    seen.seen = true;
    seen.text = box->text();
    seen.caption = box->windowTitle();
    seen.icon = box->icon();
    seen.owner = box->parentWidget();
    seen.buttonCount = static_cast<int>(box->buttons().size());
    seen.okOnly = box->standardButtons() == QMessageBox::Ok;
    seen.format = box->textFormat();
    if (behind) behind();
    box->button(QMessageBox::Ok)->click();
  });
}

// Waits until the conversion that |window|'s convert button started has ended
// and its outcome (result line, completion or error box) has been shown.
template <class Window>
bool waitForConversion(const Window& window, int timeoutMs = 60000) {
  const bool ended = QTest::qWaitFor([&] { return !window.isConverting(); }, timeoutMs);
  if (!ended) ADD_FAILURE() << "the conversion did not end";
  return ended;
}

// A fresh folder under the tests' scratch folder, named after the running test.
inline std::string scratchDir() { return scratchFolder("ui_").string(); }

// Shows |window| and makes it the active window, as a person's click would;
// false when it did not become active.
inline bool showActive(QWidget& window) {
  window.show();
  window.activateWindow();
  return QTest::qWaitForWindowActive(&window);
}

// A small 24-bit bitmap (|width| × |height|, a colour ramp) written to |path|.
inline std::string write24BitBitmap(const std::string& path, int width = 8, int height = 4) {
  BmpBuilder b;
  b.width = width;
  b.height = height;
  b.bitCount = 24;
  for (int y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < b.stride(); ++x) b.pixels.push_back(static_cast<std::uint8_t>(x * 13 + y * 50));
  }
  b.writeTo(path);
  return path;
}

// An 8-bit bitmap with a 256-entry grey palette.
inline std::string write8BitBitmap(const std::string& path) {
  BmpBuilder b;
  b.width = 4;
  b.height = 2;
  b.bitCount = 8;
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<std::uint8_t>(i);
    b.palette.push_back({v, v, v});
  }
  for (std::size_t i = 0; i < b.stride() * 2; ++i) b.pixels.push_back(static_cast<std::uint8_t>(i * 30));
  b.writeTo(path);
  return path;
}

// The child of |window| with the Qt object name |name|; the test fails when there is none.
template <class Widget>
Widget* childNamed(const QWidget& window, const char* name) {
  auto* child = window.findChild<Widget*>(QString::fromLatin1(name));
  if (!child) ADD_FAILURE() << "no " << name << " in " << window.objectName().toStdString();
  return child;
}

// The main window's controls and dialogs, found by their object names.
struct MainWindowControls {
  explicit MainWindowControls(const QWidget& w)
      : sourceInfoLabel(childNamed<QLabel>(w, "sourceInfoLabel")),
        sourceCaption(childNamed<QLabel>(w, "sourceCaption")),
        destCaption(childNamed<QLabel>(w, "destCaption")),
        qualityHint(childNamed<QLabel>(w, "qualityHint")),
        resultLabel(childNamed<QLabel>(w, "resultLabel")),
        sourcePathEdit(childNamed<QLineEdit>(w, "sourcePathEdit")),
        destPathEdit(childNamed<QLineEdit>(w, "destPathEdit")),
        chooseSourceButton(childNamed<QPushButton>(w, "chooseSourceButton")),
        chooseDestButton(childNamed<QPushButton>(w, "chooseDestButton")),
        convertButton(childNamed<QPushButton>(w, "convertButton")),
        qualityGroup(childNamed<QGroupBox>(w, "qualityGroup")),
        qualityValueLabel(childNamed<QLabel>(w, "qualityValueLabel")),
        qualityBar(childNamed<QualityScrollBar>(w, "qualityBar")),
        grayscaleCheck(childNamed<QCheckBox>(w, "grayscaleCheck")),
        reductionGroup(childNamed<RadioGroup>(w, "reductionGroup")),
        aboutButton(childNamed<QPushButton>(w, "aboutButton")),
        // Made at their first use: null before it.
        sourceDialog(w.findChild<SourceFileDialog*>(QStringLiteral("sourceDialog"))),
        destDialog(w.findChild<DestFileDialog*>(QStringLiteral("destDialog"))) {}

  QLabel* sourceInfoLabel;
  QLabel* sourceCaption;
  QLabel* destCaption;
  QLabel* qualityHint;
  QLabel* resultLabel;
  QLineEdit* sourcePathEdit;
  QLineEdit* destPathEdit;
  QPushButton* chooseSourceButton;
  QPushButton* chooseDestButton;
  QPushButton* convertButton;
  QGroupBox* qualityGroup;
  QLabel* qualityValueLabel;
  QualityScrollBar* qualityBar;
  QCheckBox* grayscaleCheck;
  RadioGroup* reductionGroup;
  QPushButton* aboutButton;
  SourceFileDialog* sourceDialog;
  DestFileDialog* destDialog;
};
inline MainWindowControls controlsOf(const QWidget& window) { return MainWindowControls(window); }

// The about box's parts, found by their object names.
struct AboutBoxControls {
  explicit AboutBoxControls(const QWidget& w)
      : titleLabel(childNamed<QLabel>(w, "titleLabel")),
        iconLabel(childNamed<QLabel>(w, "iconLabel")),
        copyrightLabel(childNamed<QLabel>(w, "copyrightLabel")),
        urlLabel(childNamed<QLabel>(w, "urlLabel")),
        okButton(childNamed<QPushButton>(w, "okButton")) {}

  QLabel* titleLabel;
  QLabel* iconLabel;
  QLabel* copyrightLabel;
  QLabel* urlLabel;
  QPushButton* okButton;
};
inline AboutBoxControls aboutControlsOf(const QWidget& box) { return AboutBoxControls(box); }

inline QString u8(const char* text) { return QString::fromUtf8(text); }

}  // namespace kastelmo::test
