#include "ui/ErrorBox.h"

#include <QMessageBox>

#include "base/Errors.h"
#include "core/Texts.h"
#include "resources/Version.h"
#include "ui/Application.h"

namespace kastelmo {

namespace {
void showBox(QWidget* owner, QMessageBox::Icon icon, const std::string& text) {
  installQtTranslation();
  QMessageBox box(icon, QString::fromUtf8(version::kProductName), QString::fromStdString(text), QMessageBox::Ok, owner);
  // A path in a message is text, never markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}
}  // namespace

bool runHandler(QWidget* owner, const std::function<void()>& handler, const std::function<void()>& showState) {
  std::string message;
  try {
    handler();
    showState();
    return true;
  } catch (...) {
    // Whatever it was, the window shows it and goes on.
    message = texts::errorMessage(errorOfException(std::current_exception()));
  }
  showState();
  showErrorBox(owner, message);
  return false;
}

void showErrorBox(QWidget* owner, const std::string& message) {
  showBox(owner, QMessageBox::Critical, texts::errorBoxText(message));
}

void showCompletionBox(QWidget* owner, const std::string& text) { showBox(owner, QMessageBox::NoIcon, text); }

}  // namespace kastelmo
