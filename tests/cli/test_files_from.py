"""kastelmo-convert --files-from: the list read as it comes. The first JPEG is
written (and told) while the list's writer still has the pipe open; a list
of a million names runs in a few bytes of memory a name; data that is no
list (/dev/zero, a picture, `yes`) ends in a clear error within seconds and
little memory; a list written on Windows (CR LF) names its files; two
sources of one JPEG in a list are refused as in a batch named on the command
line, the list read no further, and a JPEG that is a source is still refused."""

import json
import os
import resource
import select
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cliruns  # noqa: E402
from oracle import Checks, Scratch, read  # noqa: E402

checks = Checks()
scratch = Scratch("kastelmo-files-from-")
program = cliruns.Program(sys.argv[1], cwd=scratch.folder)
MIB = 1 << 20
# Peak resident memory a run may take, whatever the list: the program itself
# takes about 6 MiB, a million names' checks about 16 MiB more.
MEMORY_CAP = 64 * MIB
WAIT = 60  # seconds: a run that takes longer than this is stuck


def run_measured(args, stdin, seconds=WAIT):
    """Runs the program with |stdin| (a file object, or a command whose output it reads); gives (exit status, its
    standard output, standard error, peak resident bytes), or status None when it did not end in |seconds|. GNU time
    gives the peak: a process started from this one would count this one's memory as its own."""
    feeder = None
    if isinstance(stdin, list):
        feeder = subprocess.Popen(stdin, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        stdin = feeder.stdout
    out, err = open(scratch.path("run.out"), "w+b"), open(scratch.path("run.err"), "w+b")
    timing = scratch.path("time.txt")
    # The address space is capped too (far above the peak allowed), so that a
    # program that holds the list cannot take the machine's memory meanwhile.
    child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", timing, program.path, *args], stdin=stdin,
                             stdout=out, stderr=err, cwd=scratch.folder, start_new_session=True,
                             preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30)))
    if feeder:
        feeder.stdout.close()  # the child holds the pipe's end
    try:
        status = child.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        os.killpg(child.pid, signal.SIGKILL)
        child.wait()
        status = None
    if feeder:
        feeder.kill()
        feeder.wait()
    out.seek(0)
    err.seek(0)
    with open(timing) as f:
        lines = f.read().split()
    peak = int(lines[-1]) * 1024 if status is not None and lines and lines[-1].isdigit() else 0
    return status, out.read(), cliruns.text(err.read()), peak


def jpegs(folder):
    path = scratch.path(folder)
    return sorted(os.listdir(path)) if os.path.isdir(path) else None


def expect_single_bytes(what, source, jpeg):
    if not os.path.exists(scratch.path(jpeg)):
        checks.expect(f"{what}: {jpeg} written", False)
        return
    want = program.single(scratch.path(source), scratch.path("single.jpg"))
    checks.expect_same(f"{what}: {jpeg} is the single-file conversion of {source}", read(scratch.path(jpeg)), want)


for n, name in enumerate(["a.bmp", "b.bmp", "c.bmp", "sub/a.bmp", "a.BMP", "noext"]):
    os.makedirs(os.path.dirname(scratch.path(name)) or scratch.folder, exist_ok=True)
    scratch.write(name, cliruns.bitmap(n))

# ---- the first JPEG comes while the list is still being written ----
# Two names, then the pipe stays open until the first JPEG is told on
# standard output; the progress line counts the files so far with a "+".
child = subprocess.Popen([program.path, "--progress", "-j", "2", "-o", "live", "--files-from", "-"],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=scratch.folder)
child.stdin.write(b"a.bmp\nb.bmp\n")
child.stdin.flush()
told = b""
deadline = time.monotonic() + WAIT
while b"b.bmp -> live/b.jpg" not in told and time.monotonic() < deadline:
    ready, _, _ = select.select([child.stdout], [], [], 0.5)
    if ready:
        told += os.read(child.stdout.fileno(), 65536)
        if not told:
            break
checks.expect("streaming: the first JPEGs are written and told while the list is open",
              b"a.bmp -> live/a.jpg" in told and b"b.bmp -> live/b.jpg" in told and child.poll() is None
              and jpegs("live") == ["a.jpg", "b.jpg"], f"{told!r} {jpegs('live')}")
rest, err = child.communicate(b"c.bmp\r\nnoext\n", timeout=WAIT)
told += rest
err = cliruns.text(err)
checks.expect("streaming: the rest once the list ends", child.returncode == 0 and jpegs("live") ==
              ["a.jpg", "b.jpg", "c.jpg", "noext.jpg"], f"{child.returncode} {jpegs('live')} {err!r}")
checks.expect("streaming: the lines in the list's order", [line.split(" -> ")[0] for line in
                                                           cliruns.text(told).splitlines()] ==
              ["a.bmp", "b.bmp", "c.bmp", "noext"], cliruns.text(told))
checks.expect("streaming: the progress line counts the files so far, '+' while more may come",
              "/2+  " in err or "/1+  " in err, repr(err))
checks.expect("streaming: the total line has the whole count", "4/4 converted" in err, repr(err))
for source, jpeg in (("a.bmp", "a.jpg"), ("c.bmp", "c.jpg"), ("noext", "noext.jpg")):
    expect_single_bytes("streaming", source, f"live/{jpeg}")

# ---- a million names in a few bytes of memory a name ----
# One real bitmap, then names of files that do not exist (each fails as fast
# as a source can, so the list itself is what is measured).
names = scratch.path("million.txt")
with open(names, "wb") as f:
    f.write(b"a.bmp\n" + b"".join(b"missing/n%07d.bmp\n" % n for n in range(1, 1_000_000)))
with open(names, "rb") as stdin:
    status, out, err, peak = run_measured(["-j", "2", "--no-progress", "-o", "million", "--files-from", "-"], stdin,
                                          seconds=600)
failures = err.count("は開けません.")
checks.expect("a million names: each told, the one bitmap converted", status == 1 and failures == 999_999
              and out.startswith(b"a.bmp -> million/a.jpg ") and jpegs("million") == ["a.jpg"],
              f"{status} {failures} failures {out[:100]!r} {err[-300:]!r}")
checks.expect(f"a million names within {MEMORY_CAP // MIB} MiB", 0 < peak <= MEMORY_CAP,
              f"peak {peak / MIB:.1f} MiB")
print(f"a million names: peak {peak / MIB:.1f} MiB")
os.remove(names)

# ---- data that is no list: a clear error at once, in little time and memory ----
scratch.write("long.txt", b"a.bmp\n" + b"x" * 5000 + b"\nb.bmp\n")
scratch.write("picture.txt", b"c.bmp\n" + read(scratch.path("a.bmp")) * 40)
NOT_LISTS = [
    # (what, arguments, standard input, exit status, the message's end, the JPEGs written)
    ("/dev/zero", ["--files-from", "/dev/zero"], subprocess.DEVNULL, 1,
     "'/dev/zero' is no list of lines: it holds a NUL character, which no file name has "
     "(with -0 the names end with NUL characters)", None),
    ("/dev/zero with -0", ["-0", "--files-from", "/dev/zero"], subprocess.DEVNULL, 1,
     "'/dev/zero' is no list of file names: 4096 empty names in a row", None),
    ("/dev/zero as standard input", ["--files-from", "-"], open("/dev/zero", "rb"), 1,
     "standard input is no list of lines: it holds a NUL character, which no file name has "
     "(with -0 the names end with NUL characters)", None),
    ("a name longer than a path", ["--files-from", "long.txt"], subprocess.DEVNULL, 1,
     "'long.txt' is no list of file names: it holds more than 4095 bytes without a line's end", ["a.jpg"]),
    ("a picture as the list", ["--files-from", "picture.txt"], subprocess.DEVNULL, 1,
     "'picture.txt' is no list of lines: it holds a NUL character, which no file name has "
     "(with -0 the names end with NUL characters)", ["c.jpg"]),
    ("yes", ["--files-from", "-"], ["yes"], 2,
     "'y' and 'y' would both be written to 'notalist/y.jpg'; the list is read no further", []),
    ("yes a.bmp", ["--files-from", "-"], ["yes", "a.bmp"], 2,
     "'a.bmp' and 'a.bmp' would both be written to 'notalist/a.jpg'; the list is read no further", ["a.jpg"]),
    ("yes with -0", ["-0", "--files-from", "-"], ["yes"], 1,
     "standard input is no list of file names: it holds more than 4095 bytes without a NUL character", None),
]
for what, args, stdin, want_status, message, made in NOT_LISTS:
    status, out, err, peak = run_measured(["--no-progress", "-o", "notalist", *args], stdin)
    checks.expect(f"{what}: ends with status {want_status}", status == want_status, f"{status} {err[-300:]!r}")
    checks.expect(f"{what}: the message last", err.endswith(f"kastelmo-convert: {message}\n"), repr(err[-300:]))
    checks.expect(f"{what}: within {MEMORY_CAP // MIB} MiB", 0 < peak <= MEMORY_CAP, f"{peak / MIB:.1f} MiB")
    print(f"{what}: peak {peak / MIB:.1f} MiB")
    checks.expect(f"{what}: the JPEGs of the names before", jpegs("notalist") == made, str(jpegs("notalist")))
    if os.path.isdir(scratch.path("notalist")):
        for name in os.listdir(scratch.path("notalist")):
            os.remove(scratch.path("notalist/" + name))
        os.rmdir(scratch.path("notalist"))

# ---- line ends: one CR before LF is no part of a name; with -0 nothing is taken off ----
LINE_ENDS = [
    # (what, flags, the list, the JPEGs, the sources that fail to open)
    ("CR LF", [], b"a.bmp\r\nb.bmp\r\n\r\nnoext\r\n", ["a.jpg", "b.jpg", "noext.jpg"], []),
    ("CR LF, last line unended", [], b"a.bmp\r\nb.bmp\r", ["a.jpg", "b.jpg"], []),
    ("only one CR", [], b"a.bmp\r\r\nb.bmp\n", ["b.jpg"], ["a.bmp\r"]),
    ("a CR inside a name stays", [], b"a.bmp\rb.bmp\n", [], ["a.bmp\rb.bmp"]),
    ("-0 keeps a CR", ["-0"], b"a.bmp\r\0b.bmp\0", ["b.jpg"], ["a.bmp\r"]),
]
for n, (what, flags, data, made, failing) in enumerate(LINE_ENDS):
    listed = scratch.write(f"ends{n}.txt", data)
    r = program.run(*flags, "--json", "-o", f"ends{n}", "--files-from", listed)
    objects = [json.loads(line) for line in cliruns.text(r.stdout).splitlines()]
    checks.expect(f"{what}: the JPEGs", jpegs(f"ends{n}") == (made or None) or jpegs(f"ends{n}") == made,
                  str(jpegs(f"ends{n}")))
    checks.expect(f"{what}: the failures", [o["source"] for o in objects if not o["ok"]] == failing and
                  r.returncode == (1 if failing else 0), f"{r.returncode} {objects}")
    if "a.jpg" in made:
        expect_single_bytes(what, "a.bmp", f"ends{n}/a.jpg")

# ---- collisions in a list: refused as in a batch named on the command line ----
COLLISIONS = [
    # (the list, the JPEGs written before the collision, (first, second, JPEG) named)
    (["a.bmp", "sub/a.bmp", "b.bmp"], ["a.jpg"], ("a.bmp", "sub/a.bmp", "coll/a.jpg")),
    (["b.bmp", "a.bmp", "a.BMP", "c.bmp"], ["a.jpg", "b.jpg"], ("a.bmp", "a.BMP", "coll/a.jpg")),
    (["noext", "noext.bmp"], ["noext.jpg"], ("noext", "noext.bmp", "coll/noext.jpg")),
    (["b.bmp", "a.bmp", "./a.bmp"], ["a.jpg", "b.jpg"], ("a.bmp", "./a.bmp", "coll/a.jpg")),
]
scratch.write("noext.bmp", cliruns.bitmap(20))
for n, (names, made, (first, second, jpeg)) in enumerate(COLLISIONS):
    listed = scratch.write(f"coll{n}.txt", "".join(name + "\n" for name in names).encode())
    for jobs in ("1", "4"):
        out = f"coll{n}-{jobs}"
        r = program.run("-j", jobs, "-o", "coll", "--files-from", listed)
        err = cliruns.text(r.stderr)
        checks.expect(f"collision {names} -j {jobs}: exit status 2 and the message",
                      r.returncode == 2 and err == f"kastelmo-convert: '{first}' and '{second}' would both be written "
                      f"to '{jpeg}'; the list is read no further\n", f"{r.returncode} {err!r}")
        checks.expect(f"collision {names} -j {jobs}: the JPEGs before it, none after",
                      jpegs("coll") == made, str(jpegs("coll")))
        # The JPEG both would write is the first source's.
        expect_single_bytes(f"collision {names} -j {jobs}", first, jpeg)
        for name in jpegs("coll") or []:
            os.remove(scratch.path("coll/" + name))

# A JPEG that is a source: refused, the others converted, as with sources named
# on the command line; a source named after an earlier one's JPEG is not read.
os.mkdir(scratch.path("linked"))
os.link(scratch.path("noext"), scratch.path("linked/a.jpg"))
before = read(scratch.path("noext"))
listed = scratch.write("linked.txt", b"noext\na.bmp\nc.bmp\nlinked/c.jpg\n")
r = program.run("-o", "linked", "--files-from", listed)
checks.expect("a JPEG that is a source: refused, the others converted",
              (r.returncode, cliruns.text(r.stderr)) ==
              (1, "kastelmo-convert: a.bmp: its JPEG 'linked/a.jpg' would replace one of the sources, 'noext'\n"
                  "kastelmo-convert: linked/c.jpg: the JPEG of 'c.bmp' in this batch, not a source\n"),
              f"{r.returncode} {r.stderr!r}")
checks.expect("the source untouched", read(scratch.path("noext")) == before)
expect_single_bytes("beside refused ones", "c.bmp", "linked/c.jpg")

sys.exit(checks.finish())
