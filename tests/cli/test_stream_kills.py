"""kastelmo-convert killed by SIGTERM or SIGINT at a random moment while it
reads its bitmap from standard input (fed slowly) or writes its JPEG to
standard output (read slowly), 20 times each: the signal ends it, nothing is
left in $TMPDIR (a fresh folder for every run), and a named destination is
still the old file, with nothing beside it."""

import os
import random
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import bmpfiles  # noqa: E402
import cliruns  # noqa: E402
from oracle import Checks, Scratch, read  # noqa: E402

ROUNDS = 20
checks = Checks()
scratch = Scratch("kastelmo-stream-kills-")
program = cliruns.Program(sys.argv[1], cwd=scratch.folder)
rng = random.Random(16)

# Noise compresses badly: the JPEG (some 400 KB) is far more than a pipe holds,
# so a slow reader keeps the program writing.
noise = random.Random(7)
rows = [[(noise.randrange(256), noise.randrange(256), noise.randrange(256)) for _ in range(500)] for _ in range(300)]
photo = bmpfiles.bmp24(rows)
scratch.write("photo.bmp", photo)
jpeg = program.single(scratch.path("photo.bmp"), scratch.path("reference.jpg"))
checks.expect("the JPEG is more than a pipe holds", len(jpeg) > 4 * 65536, str(len(jpeg)))
OLD = b"the old JPEG, to be left as it is"


def default_sigint():
    # A test run from a shell in the background may have SIGINT ignored, which
    # the program would inherit.
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def feed(pipe, data, seconds):
    """Writes |data| into |pipe| spread over |seconds|, then closes it; stops
    when the reader has gone."""
    pieces = 100
    step = (len(data) + pieces - 1) // pieces
    try:
        for i in range(0, len(data), step):
            pipe.write(data[i:i + step])
            pipe.flush()
            time.sleep(seconds / pieces)
        pipe.close()
    except (BrokenPipeError, ValueError):
        pass


def drain(pipe, block, pause):
    """Reads |pipe| to its end, |block| bytes every |pause| seconds."""
    try:
        while pipe.read(block):
            time.sleep(pause)
    except (OSError, ValueError):
        pass


def run_and_kill(args, sig, stdin_data, feed_seconds, read_block, read_pause, tmp, kill_after):
    """Starts the program with TMPDIR=|tmp|, feeds and drains it as asked, and
    sends |sig| after |kill_after| seconds; gives its exit status and what it
    wrote on standard error."""
    p = subprocess.Popen([program.path, *args], cwd=scratch.folder, env={**os.environ, "TMPDIR": tmp},
                         stdin=subprocess.PIPE if stdin_data is not None else subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=default_sigint)
    threads = [threading.Thread(target=drain, args=(p.stdout, read_block, read_pause))]
    if stdin_data is not None:
        threads.append(threading.Thread(target=feed, args=(p.stdin, stdin_data, feed_seconds)))
    for t in threads:
        t.start()
    time.sleep(kill_after)
    p.send_signal(sig)
    try:
        status = p.wait(timeout=30)
    except subprocess.TimeoutExpired:
        p.kill()
        status = p.wait()
    errors = p.stderr.read()
    for t in threads:
        t.join()
    return status, errors


def leftovers(folder):
    return sorted(os.listdir(folder))


run = 0
for sig in (signal.SIGTERM, signal.SIGINT):
    name = signal.Signals(sig).name
    # ---- reading '-': the bitmap comes slowly (over 0.4 s), into a named file or standard output ----
    for i in range(ROUNDS):
        run += 1
        tmp = scratch.path(f"tmp{run}")
        os.mkdir(tmp)
        dest_dir = scratch.path(f"dest{run}")
        os.mkdir(dest_dir)
        dest = os.path.join(dest_dir, "out.jpg") if i % 2 == 0 else "-"
        if dest != "-":
            with open(dest, "wb") as f:
                f.write(OLD)
        moment = rng.uniform(0.01, 0.3)
        status, errors = run_and_kill(["-", dest], sig, photo, 0.4, 65536, 0, tmp, moment)
        what = f"{name} at {moment:.3f} s reading '-' into {'a file' if dest != '-' else 'standard output'}"
        checks.expect(f"{what}: the signal ends it", (status, errors) == (-sig, b""), f"{status} {errors!r}")
        checks.expect(f"{what}: nothing left in TMPDIR", leftovers(tmp) == [], str(leftovers(tmp)))
        if dest != "-":
            checks.expect(f"{what}: the destination as it was", read(dest) == OLD and leftovers(dest_dir) == ["out.jpg"],
                          str(leftovers(dest_dir)))
    # ---- writing '-': the JPEG is read slowly (4 KiB every 5 ms), from a file or standard input ----
    for i in range(ROUNDS):
        run += 1
        tmp = scratch.path(f"tmp{run}")
        os.mkdir(tmp)
        source = "photo.bmp" if i % 2 == 0 else "-"
        moment = rng.uniform(0.02, 0.2)
        status, errors = run_and_kill([source, "-"], sig, photo if source == "-" else None, 0, 4096, 0.005, tmp,
                                      moment)
        what = f"{name} at {moment:.3f} s writing '-' from {'a file' if source != '-' else 'standard input'}"
        checks.expect(f"{what}: the signal ends it", (status, errors) == (-sig, b""), f"{status} {errors!r}")
        checks.expect(f"{what}: nothing left in TMPDIR", leftovers(tmp) == [], str(leftovers(tmp)))

# Undisturbed, the same runs give the file conversion's bytes.
tmp = scratch.path("tmp-whole")
os.mkdir(tmp)
r = subprocess.run([program.path, "-", "-"], input=photo, capture_output=True, env={**os.environ, "TMPDIR": tmp})
checks.expect_same("'-' to '-' undisturbed", r.stdout, jpeg)
checks.expect("'-' to '-' undisturbed: nothing left in TMPDIR", leftovers(tmp) == [], str(leftovers(tmp)))
checks.expect("the source as it was", read(scratch.path("photo.bmp")) == photo)

sys.exit(checks.finish())
