"""kastelmo-convert -j N converts on at most N threads, whichever way its
sources come: named files, a folder, a list read as it comes, standard input,
one SOURCE DEST. Pictures of three megapixels and more are split into strips
on the run's own threads, so a run that splits them must still start no more
than N - 1 threads beside its first one. The threads started are counted with
strace (each clone that makes a thread), over the whole run."""

import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import bmpfiles  # noqa: E402
import cliruns  # noqa: E402
from oracle import Checks, Scratch  # noqa: E402

checks = Checks()
if shutil.which("strace") is None:
    sys.exit("strace is missing (apt-get install strace)")
scratch = Scratch("kastelmo-threads-")
program = cliruns.Program(sys.argv[1], cwd=scratch.folder)

# Three 24-bit 2048 x 1536 pictures (3 megapixels): each is split when a
# thread would help.
WIDTH, HEIGHT = 2048, 1536
os.mkdir(scratch.path("large"))
for n in range(3):
    row = bytes((x * (n + 3) + x // 7) & 255 for x in range(WIDTH * 3))
    pixels = b"".join(row[y % 97:] + row[:y % 97] for y in range(HEIGHT))
    scratch.write(f"large/p{n}.bmp", bmpfiles.bmp(WIDTH, HEIGHT, 24, pixels))
NAMES = [f"large/p{n}.bmp" for n in range(3)]
scratch.write("list", "".join(name + "\n" for name in NAMES).encode())


def threads_started(args, stdin=None):
    """(exit status, how many threads the run started beside its first)."""
    trace = scratch.path("trace")
    with open(stdin, "rb") if stdin else open(os.devnull, "rb") as given:
        r = subprocess.run(["strace", "-f", "-qq", "-e", "trace=clone,clone3", "-o", trace, program.path, *args],
                           stdin=given, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=scratch.folder,
                           timeout=300)
    with open(trace) as f:
        started = sum(1 for line in f if re.search(r"\bclone3?\(.*CLONE_THREAD", line))
    return r.returncode, started, cliruns.text(r.stderr)


MODES = [
    ("named files", lambda out: ["-o", out, *NAMES]),
    ("a folder", lambda out: ["-o", out, "large"]),
    ("a list", lambda out: ["-o", out, "--files-from", "list"]),
    ("a list on standard input", lambda out: ["-o", out, "--files-from", "-"]),
    ("one SOURCE DEST", lambda out: [NAMES[0], out + ".jpg"]),
]
for jobs in (1, 2):
    for what, args in MODES:
        out = f"out-{jobs}-{what.replace(' ', '-')}"
        stdin = scratch.path("list") if what == "a list on standard input" else None
        status, started, err = threads_started(["-j", str(jobs), *args(out)], stdin)
        checks.expect(f"{what}, -j {jobs}: converted", status == 0, err)
        checks.expect(f"{what}, -j {jobs}: at most {jobs - 1} threads beside the first", started <= jobs - 1,
                      f"{started} started")
    # Standard input to standard output: a picture given on a pipe.
    status, started, err = threads_started(["-j", str(jobs), "-", "-"], scratch.path(NAMES[0]))
    checks.expect(f"standard input, -j {jobs}: converted", status == 0, err)
    checks.expect(f"standard input, -j {jobs}: at most {jobs - 1} threads beside the first", started <= jobs - 1,
                  f"{started} started")

# With -j 2 a single large picture is split: the second thread is started.
status, started, err = threads_started(["-j", "2", NAMES[0], "split.jpg"])
checks.expect("one large picture on -j 2 starts its one helper", status == 0 and started == 1, f"{started} {err}")

sys.exit(checks.finish())
