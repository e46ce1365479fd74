#pragma once

// Whether the window program can open a window at all, asked before Qt is:
// without a display server Qt's platform plugin ends the process with abort()
// (a core dump and status 134) and a paragraph about plugins.

#include <optional>
#include <string>

namespace kastelmo {

// Nothing when a window can be opened, or when QT_QPA_PLATFORM names a
// platform that needs no display server (offscreen, vnc, eglfs …: Qt's own
// business then); otherwise the one line to print (texts::noDisplayMessage).
// Looks at the display servers Qt would try: those QT_QPA_PLATFORM names
// (xcb, wayland…), or by default X through DISPLAY and Wayland through
// WAYLAND_DISPLAY (or XDG_SESSION_TYPE=wayland); one that is named is tried
// with a connection, closed again at once.
std::optional<std::string> missingDisplay();

}  // namespace kastelmo
