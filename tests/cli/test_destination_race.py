"""kastelmo-convert against a destination swapped under it: DEST is a FIFO
with a reader, and a second process exchanges its name, over and over, with
a symbolic link to another file (renameat2 RENAME_EXCHANGE) while the
program runs. Whatever the program finds, the other file is never written
into, and a run that reports success put the whole JPEG where DEST was named
(into the FIFO, or as a new file at the name); a run that lost the race
fails with the create error naming DEST, and leaves no temporary file.
The figures of each outcome are printed."""

import ctypes
import multiprocessing
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cliruns  # noqa: E402
from oracle import Checks, Scratch  # noqa: E402

RUNS = 300
AT_FDCWD = -100
RENAME_EXCHANGE = 2
VICTIM = b"the other file, never named as DEST\n" * 400


def exchange_names(folder, conn):
    """Exchanges the names "dest.jpg" and "other" as fast as it can, pausing when told."""
    libc = ctypes.CDLL(None, use_errno=True)
    renameat2 = libc.renameat2
    renameat2.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_uint]
    a = os.path.join(folder, "dest.jpg").encode()
    b = os.path.join(folder, "other").encode()
    if renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) != 0:
        conn.send(f"no renameat2 RENAME_EXCHANGE here (errno {ctypes.get_errno()})")
        return
    conn.send("ready")
    while True:
        if conn.poll():
            if conn.recv() == "stop":
                return
            conn.send("paused")
            if conn.recv() == "stop":
                return
        for _ in range(100):
            renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE)


def read_all(fd):
    os.set_blocking(fd, True)
    got = b""
    while chunk := os.read(fd, 65536):
        got += chunk
    return got


def content(path):
    if os.path.islink(path) or not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def main():
    checks = Checks()
    scratch = Scratch("kastelmo-race-")
    program = cliruns.Program(sys.argv[1], cwd=scratch.folder)
    scratch.write("photo.bmp", cliruns.bitmap(5))
    want = program.run("photo.bmp", "-").stdout
    victim = scratch.write("victim.jpg", VICTIM)
    dest, other = scratch.path("dest.jpg"), scratch.path("other")

    os.mkfifo(dest)
    os.symlink(victim, other)
    conn, child_conn = multiprocessing.Pipe()
    exchanger = multiprocessing.Process(target=exchange_names, args=(scratch.folder, child_conn), daemon=True)
    exchanger.start()
    first = conn.recv()
    if first != "ready":
        print(first)
        return 77

    def pause():
        conn.send("pause")
        assert conn.recv() == "paused"

    pause()
    figures = {"into the FIFO": 0, "a new file at the name": 0, "refused": 0, "wrote into the other file": 0,
               "success with no JPEG": 0, "unclear failure": 0, "temporary file left": 0,
               "the FIFO renamed over": 0}
    for run in range(RUNS):
        for name in (dest, other):
            if os.path.lexists(name):
                os.unlink(name)
        os.mkfifo(dest)
        os.symlink(victim, other)
        reader = os.open(dest, os.O_RDONLY | os.O_NONBLOCK)
        keep_open = os.open(dest, os.O_WRONLY)  # no end of data for the reader before the program's
        conn.send("go")
        r = program.run("photo.bmp", "dest.jpg")
        pause()
        os.close(keep_open)
        into_fifo = read_all(reader)
        os.close(reader)

        if not any(os.path.exists(n) and not os.path.islink(n) and not os.path.isfile(n) for n in (dest, other)):
            # Between the program's last look and its rename the name became
            # the FIFO again: told, not failed (no other file is written).
            figures["the FIFO renamed over"] += 1
        if content(victim) != VICTIM:
            figures["wrote into the other file"] += 1
            with open(victim, "wb") as f:
                f.write(VICTIM)
        if any(n.startswith(".kastelmo-") for n in os.listdir(scratch.folder)):
            figures["temporary file left"] += 1
        if r.returncode == 0:
            if into_fifo == want:
                figures["into the FIFO"] += 1
            elif want in (content(dest), content(other)) and into_fifo == b"":
                figures["a new file at the name"] += 1
            else:
                figures["success with no JPEG"] += 1
        elif r.returncode == 1 and "dest.jpg" in cliruns.text(r.stderr) and into_fifo == b"":
            figures["refused"] += 1
        else:
            figures["unclear failure"] += 1
    conn.send("stop")
    exchanger.join(5)

    print(f"{RUNS} runs: " + ", ".join(f"{what} {n}" for what, n in figures.items()))
    for what in ("wrote into the other file", "success with no JPEG", "unclear failure", "temporary file left"):
        checks.expect(f"no run {what}", figures[what] == 0, str(figures[what]))
    # The race was run: both ends of it were met.
    checks.expect("some runs wrote into the FIFO", figures["into the FIFO"] > 0, str(figures))
    checks.expect("some runs met the link", figures["refused"] + figures["a new file at the name"] > 0, str(figures))
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
