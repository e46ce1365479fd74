"""The progress line: on a terminal (a pseudo-terminal from `script`) a batch
shows one line rewritten in place with the files done of all, the megabytes
read per second, the time left and the current file, lines of results
printed above it, and the total line at the end; --no-progress and
--progress override the terminal test, and single-file mode shows none."""

import os
import re
import shlex
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cliruns  # noqa: E402
from oracle import Checks, Scratch  # noqa: E402

checks = Checks()
scratch = Scratch("kastelmo-progress-")
program = cliruns.Program(sys.argv[1], cwd=scratch.folder)
ERASE = "\r\x1b[K"
SOURCES = ["one.bmp", "two.bmp", "bad.bmp", "three.bmp"]
for n, name in enumerate(SOURCES):
    scratch.write(name, b"just some text, not a bitmap" if name == "bad.bmp" else cliruns.bitmap(n, bits=24))
RUNNING = re.compile(r"(\d+)/4  (\d+\.\d) MB/s  (-:--|\d+:\d\d) left  (\S*)")
TOTAL = re.compile(r"3/4 converted, 1 failed, \d+\.\d MB read in \d+\.\d s \(\d+\.\d MB/s\)")


def on_terminal(*args):
    """What the program writes to a terminal that is its standard output and error."""
    command = " ".join(shlex.quote(a) for a in [program.path, *args])
    r = subprocess.run(["script", "-qfec", command, "/dev/null"], cwd=scratch.folder, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    # The terminal turns each "\n" into "\r\n".
    return r.returncode, cliruns.text(r.stdout).replace("\r\n", "\n")


def piped(*args):
    r = program.run(*args)
    return r.returncode, cliruns.text(r.stderr)


CASES = [
    # (what, how run, arguments, whether the progress line shows)
    ("batch on a terminal", on_terminal, ["-j", "2", "-o", "t1", *SOURCES], True),
    ("--no-progress on a terminal", on_terminal, ["--no-progress", "-o", "t2", *SOURCES], False),
    ("--progress then --no-progress", on_terminal, ["--progress", "--no-progress", "-o", "t3", *SOURCES], False),
    ("one file on a terminal", on_terminal, ["one.bmp", "t4.jpg"], False),
    ("batch, standard error a pipe", piped, ["-o", "p1", *SOURCES], False),
    ("--progress, standard error a pipe", piped, ["--progress", "-j", "3", "-o", "p2", *SOURCES], True),
]
for what, how, args, shows in CASES:
    status, text = how(*args)
    checks.expect(f"{what}: exit status", status == (0 if "one.bmp" in args[-2:] else 1), f"{status} {text!r}")
    if not shows:
        checks.expect(f"{what}: no progress line", ERASE not in text and " MB/s" not in text, repr(text))
        continue
    # Each erase is followed by a running line, a line printed meanwhile (ending in a
    # newline) or nothing (an erase before a line printed to the other stream); the last
    # one by the total line.
    drawn = [d for d in text.split(ERASE) if d]
    running = [RUNNING.fullmatch(d) for d in drawn[:-1] if not d.endswith("\n")]
    checks.expect(f"{what}: running lines", running and all(running), repr(text))
    if not (running and all(running)):
        continue
    checks.expect(f"{what}: the files done only grow, to all of them",
                  [int(m.group(1)) for m in running] == sorted(int(m.group(1)) for m in running)
                  and running[-1].group(1) == "4" and running[0].group(1) == "0", repr(text))
    checks.expect(f"{what}: the current file named", {m.group(4) for m in running} <= set(SOURCES)
                  and {m.group(4) for m in running} >= {"one.bmp", "three.bmp"}, repr(text))
    checks.expect(f"{what}: the time left known once a file is done",
                  all(m.group(3) != "-:--" for m in running if int(m.group(1)) > 0 and float(m.group(2)) > 0), repr(text))
    checks.expect(f"{what}: the total line ends it", TOTAL.fullmatch(drawn[-1].rstrip("\n")) is not None
                  and drawn[-1].endswith("\n"), repr(drawn[-1]))

# The lines printed meanwhile stand whole on lines of their own, the progress line erased before each.
status, text = on_terminal("-j", "1", "-o", "t5", *SOURCES)
for source in SOURCES:
    line = (f"kastelmo-convert: {source}: ビットマップイメージが不正です." if source == "bad.bmp"
            else f"{source} -> t5/{source[:-4]}.jpg (直前変換後のサイズ：")
    checks.expect(f"{source}'s line printed after an erase", re.search(re.escape(ERASE + line), text) is not None,
                  repr(text))

sys.exit(checks.finish())
