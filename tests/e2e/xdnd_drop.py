#!/usr/bin/python3
"""Drags files onto a window from outside, as a file manager does (the XDND protocol).

    xdnd_drop.py WINDOW X Y FILE...

Enters the top-level WINDOW (an X window id) with a text/uri-list of FILEs,
moves to X,Y inside it, and drops when the window accepts. Prints "refused"
when the window does not accept the drag, "dropped" when it took the drop and
said it was finished; exits 1 when the window does not answer in time.
"""

import sys
import time
import urllib.parse

from Xlib import X, Xatom, display, protocol

TIMEOUT = 10.0


def main():
    window_id, x, y = int(sys.argv[1], 0), int(sys.argv[2]), int(sys.argv[3])
    uris = "".join("file://" + urllib.parse.quote(path) + "\r\n" for path in sys.argv[4:]).encode()

    disp = display.Display()
    atom = lambda name: disp.intern_atom(name)
    uri_list = atom("text/uri-list")
    root = disp.screen().root
    target = disp.create_resource_object("window", window_id)
    source = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    source.set_selection_owner(atom("XdndSelection"), X.CurrentTime)
    origin = target.translate_coords(root, 0, 0)
    # translate_coords gives where the root origin lies in the window: its negation is the window on the screen.
    position = ((x - origin.x) << 16) | (y - origin.y)

    def send(name, data):
        event = protocol.event.ClientMessage(window=target, client_type=atom(name), data=(32, data))
        target.send_event(event)
        disp.flush()

    def wait_for(name):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            while disp.pending_events():
                event = disp.next_event()
                if event.type == X.SelectionRequest:
                    # The target asks for the data: the list of files.
                    event.requestor.change_property(event.property, event.target, 8, uris)
                    reply = protocol.event.SelectionNotify(time=event.time, requestor=event.requestor,
                                                           selection=event.selection, target=event.target,
                                                           property=event.property)
                    event.requestor.send_event(reply)
                    disp.flush()
                elif event.type == X.ClientMessage and event.client_type == atom(name):
                    return event.data[1]
            time.sleep(0.005)
        sys.exit(f"no {name} from the window")

    version = 5
    send("XdndEnter", [source.id, version << 24, uri_list, 0, 0])
    send("XdndPosition", [source.id, 0, position, X.CurrentTime, atom("XdndActionCopy")])
    status = wait_for("XdndStatus")
    if not status[1] & 1:  # the window accepts the drop here
        send("XdndLeave", [source.id, 0, 0, 0, 0])
        print("refused")
        return
    send("XdndDrop", [source.id, 0, X.CurrentTime, 0, 0])
    wait_for("XdndFinished")
    print("dropped")


if __name__ == "__main__":
    main()
