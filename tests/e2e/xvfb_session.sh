# What the end-to-end scripts share, sourced after `set -euo pipefail`: a
# scratch folder ($work), its own Xvfb on a free display ($DISPLAY), the
# program's environment (no settings of the user's, Qt's own dialogs), and
# a cleanup that ends the program ($app_pid), any helper process
# ($probe_pid) and Xvfb, prints the program's output ($work/app.log) and
# what the X server was doing (x_server_report) when the script failed, and
# removes $work.
#
# Gives: fail MESSAGE, wait_for SECONDS COMMAND..., visible_named PATTERN.

for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install xvfb xdotool)" >&2; exit 1; }
done

work=$(mktemp -d -t kastelmo-e2e.XXXXXX)
xvfb_pid=""
app_pid=""
probe_pid=""
display=""

cleanup() {
  local status=$?
  set +e
  for pid in "$probe_pid" "$app_pid"; do
    if [ -n "$pid" ]; then
      kill "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
    fi
  done
  if [ "$status" -ne 0 ] && [ -s "$work/app.log" ]; then
    echo "--- program output" >&2
    cat "$work/app.log" >&2
  fi
  [ "$status" -eq 0 ] || x_server_report >&2
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    # The next run may take the same display number once the socket is gone.
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display}" ] || break; sleep 0.1; done
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT INT TERM

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# What the session's X server was doing, for a failure's report (a program
# that says "DISPLAY=:N cannot be reached", a window that never shows): the
# server's process, its two sockets (the abstract one, which clients try
# first, and the file in /tmp/.X11-unix), whether a client reaches it now,
# the other X servers on the machine, and the server's own log.
x_server_report() {
  echo "--- the X server (Xvfb${xvfb_pid:+, process $xvfb_pid}) for DISPLAY=:${display:-?}"
  if [ -z "$xvfb_pid" ]; then
    echo "not started"
  elif kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "running: $(ps -o etime=,stat= -p "$xvfb_pid" | awk '{print "for " $1 " (state " $2 ")"}')"
  else
    local status=0
    wait "$xvfb_pid" 2>/dev/null || status=$?
    echo "ended, status $status"
    xvfb_pid=""
  fi
  if [ -n "$display" ]; then
    local socket=/tmp/.X11-unix/X$display
    if [ -S "$socket" ]; then
      echo "socket $socket: present ($(stat -c '%y' "$socket"))"
    else
      echo "socket $socket: missing"
    fi
    if grep -q " @$socket\$" /proc/net/unix; then
      echo "abstract socket @$socket: listening"
    else
      echo "abstract socket @$socket: none"
    fi
    [ ! -e "/tmp/.X$display-lock" ] || echo "lock /tmp/.X$display-lock of process $(tr -d ' ' <"/tmp/.X$display-lock")"
    local answer
    if answer=$(timeout 10 xdotool getdisplaygeometry 2>&1); then
      echo "a client connects now: the screen is ${answer/ /x}"
    else
      echo "a client does not connect now: ${answer:-no answer in 10 s}"
    fi
  fi
  echo "X servers on the machine: $(ls /tmp/.X11-unix 2>/dev/null | tr '\n' ' ')"
  pgrep -a Xvfb || true
  echo "--- the X server's log ($work/xvfb.log)"
  cat "$work/xvfb.log" 2>/dev/null || true
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

visible_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null; }

# Xvfb picks a free display itself and says which once it accepts connections.
# -noreset: by default the server resets when its last client goes, and a
# client that connects meanwhile is dropped with the reset. A script that
# ends the program and starts it again (or any client after the last one)
# then finds the display unreachable whenever the server is slow to see the
# first one go, as on a loaded machine: the program said "DISPLAY=:0 cannot
# be reached" in 19 of 20 starts with the server stopped across them, in 0
# of 20 with -noreset.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
wait_for 10 test -s "$work/display" || fail "Xvfb did not start"
display=$(tr -d '[:space:]' <"$work/display")
export DISPLAY=":$display"

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export LANG=C.UTF-8 LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb
unset QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE

# Closes window $1 as a window manager's close button does: a WM_DELETE_WINDOW
# client message straight to the program (the session runs no window manager,
# so _NET_CLOSE_WINDOW to the root window would reach nobody). The round trip
# before the connection goes is needed: the X server drops a client's unread
# requests when it sees the connection closed, and on a loaded machine a
# request sent and closed at once is often still unread then.
close_window() {
  /usr/bin/python3 - "$1" <<'PYEOF'
import sys
from Xlib import X, display, protocol
d = display.Display()
window = d.create_resource_object("window", int(sys.argv[1]))
atom = d.intern_atom
window.send_event(protocol.event.ClientMessage(window=window, client_type=atom("WM_PROTOCOLS"),
                                               data=(32, [atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0])),
                  event_mask=0)
d.sync()  # the server has taken the request once it answers the next one
d.close()
PYEOF
}

# Closes window $1 as a window manager does and expects the program to end
# within $2 seconds ("the program did not end $3" otherwise).
close_and_expect_end() {
  close_window "$1"
  expect_program_ends "$2" "$3"
}

# Waits up to $1 seconds for the program ($app_pid) to end with status 0;
# fails with "the program did not end $2" otherwise.
expect_program_ends() {
  program_ended() { ! kill -0 "$app_pid" 2>/dev/null; }
  wait_for "$1" program_ended || fail "the program did not end $2"
  local status=0
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq 0 ] || fail "the program ended with status $status ($2)"
}
