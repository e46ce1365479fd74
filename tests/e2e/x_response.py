"""How quickly a window program on an X server answers, measured from outside.

A window manager asks a program whether it is alive with _NET_WM_PING: a
WM_PROTOCOLS client message sent to one of its top-level windows, which the
program sends back to the root window. Qt answers it from the thread that runs
its event loop, so the time until the answer arrives is how long that loop
takes to get to an X event: a few milliseconds while it is free, as long as a
blocking piece of work lasts while it is busy.

A PingProbe sends one ping at a time and times its answer; measure() pings
again and again until told to stop and returns every latency. Use it as a
module (any window of any of this program's windows), or from the command
line:

  x_response.py WINDOW_ID [--stop-file PATH] [--seconds N] [--interval S] [--json OUT]

which pings until PATH exists (or N seconds passed) and prints the count, the
median and the worst latency in milliseconds; with --json, writes them and
every latency to OUT.
"""

import argparse
import json
import os
import select
import statistics
import sys
import time

from Xlib import X, display, protocol


class NoPingSupport(Exception):
    """The window does not take _NET_WM_PING."""


class PingProbe:
    """Pings one top-level window of a program over its own X connection."""

    def __init__(self, window_id, display_name=None):
        self.display = display.Display(display_name)
        self.root = self.display.screen().root
        self.window = self.display.create_resource_object("window", window_id)
        self.wm_protocols = self.display.intern_atom("WM_PROTOCOLS")
        self.net_wm_ping = self.display.intern_atom("_NET_WM_PING")
        protocols = self.window.get_full_property(self.wm_protocols, X.AnyPropertyType)
        if protocols is None or self.net_wm_ping not in protocols.value:
            raise NoPingSupport(f"window 0x{window_id:x} does not list _NET_WM_PING in WM_PROTOCOLS")
        # The answer goes to the root window with a mask of structure or
        # substructure events (Qt uses the one, window managers the other):
        # a client selecting either on the root receives it.
        self.root.change_attributes(event_mask=X.StructureNotifyMask | X.SubstructureNotifyMask)
        self.display.sync()
        self.serial = 0

    def close(self):
        self.display.close()

    def ping(self, timeout=30.0):
        """Sends one ping; returns the seconds until its answer, or None when
        none came within |timeout| (the program is hung or gone)."""
        self.serial += 1
        serial = self.serial
        event = protocol.event.ClientMessage(
            window=self.window, client_type=self.wm_protocols,
            data=(32, [self.net_wm_ping, serial, self.window.id, 0, 0]))
        start = time.monotonic()
        # An empty event mask sends the event to the client that made the window.
        self.window.send_event(event, event_mask=0)
        self.display.flush()
        deadline = start + timeout
        while True:
            while self.display.pending_events():
                answer = self.display.next_event()
                if (answer.type == X.ClientMessage and answer.client_type == self.wm_protocols
                        and answer.data[1][0] == self.net_wm_ping and answer.data[1][1] == serial):
                    return time.monotonic() - start
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            select.select([self.display.fileno()], [], [], left)


def measure(window_id, stop, interval=0.01, timeout=30.0, display_name=None):
    """Pings |window_id| every |interval| seconds (after each answer) until
    stop() is true; returns the latencies in seconds (None for a ping that got
    no answer within |timeout|)."""
    probe = PingProbe(window_id, display_name)
    latencies = []
    try:
        while not stop():
            latency = probe.ping(timeout)
            latencies.append(latency)
            if latency is None:
                break
            time.sleep(interval)
    finally:
        probe.close()
    return latencies


def summary(latencies):
    """Count, median and worst of the latencies, in milliseconds (worst is
    None when a ping was never answered)."""
    answered = [l for l in latencies if l is not None]
    return {
        "count": len(latencies),
        "median_ms": round(statistics.median(answered) * 1000, 2) if answered else None,
        "worst_ms": None if len(answered) < len(latencies) or not answered else round(max(answered) * 1000, 2),
    }


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("window", type=lambda s: int(s, 0), help="the window's id (decimal or 0x...)")
    parser.add_argument("--stop-file", help="ping until this file exists")
    parser.add_argument("--seconds", type=float, default=None, help="ping for this long at most")
    parser.add_argument("--interval", type=float, default=0.01, help="pause after each answer, seconds")
    parser.add_argument("--timeout", type=float, default=30.0, help="give up on one ping after this long")
    parser.add_argument("--json", help="write the summary and every latency here")
    args = parser.parse_args(argv)
    if not args.stop_file and args.seconds is None:
        parser.error("give --stop-file or --seconds")
    end = time.monotonic() + args.seconds if args.seconds is not None else None

    def stop():
        return ((args.stop_file and os.path.exists(args.stop_file)) or
                (end is not None and time.monotonic() >= end))

    latencies = measure(args.window, stop, args.interval, args.timeout)
    result = summary(latencies)
    print(f"pings {result['count']}  median {result['median_ms']} ms  worst {result['worst_ms']} ms")
    if args.json:
        with open(args.json, "w") as out:
            json.dump(dict(result, latencies_ms=[None if l is None else l * 1000 for l in latencies]), out)
    return 0 if result["worst_ms"] is not None else 1


if __name__ == "__main__":
    sys.exit(main())
