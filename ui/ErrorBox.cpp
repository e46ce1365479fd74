#include "ui/ErrorBox.h"

#include <QMessageBox>
#include <new>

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
  } catch (const Error& e) {
    message = texts::errorMessage(e);
  } catch (const std::bad_alloc&) {
    message = texts::errorMessage(ErrorKind::OutOfResources);
  } catch (const std::exception& e) {
    message = e.what();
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
