#pragma once

// The one place where a handler's error reaches the user. Every handler of the
// main window runs through runHandler: an error ends the handler at once, the
// steps it had finished stand, the window shows the state as it now is, and a
// modal error box owned by the window reports the message. The program then
// goes on waiting for input.

#include <QString>
#include <functional>
#include <string>

class QWidget;

namespace kastelmo {

// Runs |handler|; then, whether it finished or failed, |showState|. When the
// handler failed, shows the error box afterwards and returns false.
bool runHandler(QWidget* owner, const std::function<void()>& handler, const std::function<void()>& showState);

// The error box: caption "Kastelmo", the stop icon, the message with the
// full-stop rule applied, an OK button; modal, owned by |owner|.
void showErrorBox(QWidget* owner, const std::string& message);

// The completion box: caption "Kastelmo", no icon, |text|, an OK button; modal, owned by |owner|.
void showCompletionBox(QWidget* owner, const std::string& text);

}  // namespace kastelmo
