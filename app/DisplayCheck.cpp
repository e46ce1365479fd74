#include "app/DisplayCheck.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Texts.h"

namespace kastelmo {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// An X server answers on |display| (authorisation included: xcb_connect reads XAUTHORITY).
bool xServerAnswers(const std::string& display) {
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  const bool answers = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return answers;
}

// A Wayland compositor listens on |display|, found as libwayland-client finds
// it: an absolute path, or a name in XDG_RUNTIME_DIR.
bool waylandAnswers(const std::string& display) {
  std::string path = display;
  if (path.front() != '/') {
    const std::string runtimeDir = environment("XDG_RUNTIME_DIR");
    if (runtimeDir.empty()) return false;
    path = runtimeDir + "/" + display;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  path.copy(address.sun_path, path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return answers;
}

}  // namespace

std::optional<std::string> missingDisplay() {
  bool tryX = false;
  bool tryWayland = false;
  const std::string platforms = environment("QT_QPA_PLATFORM");
  if (platforms.empty()) {
    // Qt's own choice: Wayland first where the session is one, then X (the default platform).
    tryX = true;
    tryWayland = !environment("WAYLAND_DISPLAY").empty() || environment("XDG_SESSION_TYPE") == "wayland" ||
                 !environment("WAYLAND_SOCKET").empty();
  } else {
    // "name[:options];name…", tried in turn by Qt.
    std::string_view rest = platforms;
    while (!rest.empty()) {
      const std::string_view entry = rest.substr(0, rest.find(';'));
      rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
      const std::string_view name = entry.substr(0, entry.find(':'));
      if (name == "xcb") {
        tryX = true;
      } else if (name.starts_with("wayland")) {
        tryWayland = true;
      } else {
        return std::nullopt;  // a platform without a display server
      }
    }
  }

  // A connection the compositor handed over as a file descriptor is taken as it is.
  if (tryWayland && !environment("WAYLAND_SOCKET").empty()) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> tried;
  if (tryX) {
    const std::string display = environment("DISPLAY");
    if (!display.empty() && xServerAnswers(display)) return std::nullopt;
    tried.emplace_back("DISPLAY", display);
  }
  if (tryWayland || platforms.empty()) {
    const std::string display = environment("WAYLAND_DISPLAY");
    // Without WAYLAND_DISPLAY a Wayland session's compositor is "wayland-0".
    if (tryWayland && waylandAnswers(display.empty() ? "wayland-0" : display)) return std::nullopt;
    tried.emplace_back("WAYLAND_DISPLAY", display);
  }
  return texts::noDisplayMessage(tried);
}

}  // namespace kastelmo
