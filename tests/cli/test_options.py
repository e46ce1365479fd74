"""kastelmo-convert's option rules: every spelling of an option gives the same
JPEG as the reference encoder's for that setting; usage errors end with exit
status 2, a message naming the fault and nothing written; --help lists every
option and form, --version gives the name and version of the version record."""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cliruns  # noqa: E402
from oracle import Checks, Scratch, cjpeg, read  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
checks = Checks()
scratch = Scratch("kastelmo-options-")
program = cliruns.Program(sys.argv[1], cwd=scratch.folder)
source = scratch.write("photo.bmp", cliruns.bitmap(1))
os.mkdir(scratch.path("out"))

# The reference bytes of each setting: cjpeg for quality and grayscale (it reads
# these bitmaps as we do), our own --reduce=8 run for the reduction.
reference = {
    "quality 75": cjpeg(source, scratch.path("ref75.jpg"), 75, False),
    "grayscale": cjpeg(source, scratch.path("refgray.jpg"), 100, True),
    "grayscale, quality 60": cjpeg(source, scratch.path("refgray60.jpg"), 60, True),
    "default": cjpeg(source, scratch.path("ref100.jpg"), 100, False),
}
reference["8 bits"] = program.single(source, scratch.path("ref8.jpg"), "--reduce=8")
checks.expect("the 8-bit reduction changes the picture", reference["8 bits"] != reference["default"])

SPELLINGS = [
    # (setting, arguments before SOURCE DEST)
    ("default", []),
    ("quality 75", ["-q", "75"]),
    ("quality 75", ["-q75"]),
    ("quality 75", ["--quality", "75"]),
    ("quality 75", ["--quality=75"]),
    ("quality 75", ["-q", "100", "-q", "75"]),  # the last one counts
    ("8 bits", ["-r", "8"]),
    ("8 bits", ["-r8"]),
    ("8 bits", ["--reduce", "8"]),
    ("grayscale", ["-g"]),
    ("grayscale", ["--grayscale"]),
    ("grayscale, quality 60", ["-gq60"]),
]
for setting, args in SPELLINGS:
    got = program.single(source, scratch.path("out.jpg"), *args)
    checks.expect_same(f"{args} gives {setting}", got, reference[setting])

# Options after the operands, and "--" before a source whose name starts with '-'.
dashed = scratch.write("-photo.bmp", read(source))
for args in (["photo.bmp", "late.jpg", "-q", "75"], ["-q", "75", "--", "-photo.bmp", "late.jpg"]):
    r = program.run(*args)
    checks.expect(f"{args} converts", r.returncode == 0, cliruns.text(r.stderr))
    if r.returncode == 0:
        checks.expect_same(f"{args} bytes", read(scratch.path("late.jpg")), reference["quality 75"])

USAGE_ERRORS = [
    # (arguments, a word the message must hold)
    ([], "SOURCE and DEST"),
    (["photo.bmp"], "missing DEST"),
    (["-g", "--reduce", "1", "photo.bmp", "a.jpg"], "cannot be used with --reduce"),  # -g chooses the reduction
    (["photo.bmp", "a.jpg", "b.jpg"], "-o DIR"),
    (["-q", "0", "photo.bmp", "a.jpg"], "--quality"),
    (["-q", "101", "photo.bmp", "a.jpg"], "--quality"),
    (["-q", "high", "photo.bmp", "a.jpg"], "--quality"),
    (["-q"], "--quality"),
    (["-r", "2", "photo.bmp", "a.jpg"], "--reduce"),
    (["--reduce=full", "photo.bmp", "a.jpg"], "--reduce"),
    (["-j", "0", "-o", "out", "photo.bmp"], "--jobs"),
    (["--jobs=many", "-o", "out", "photo.bmp"], "--jobs"),
    (["--bogus", "photo.bmp", "a.jpg"], "--bogus"),
    (["-0", "photo.bmp", "a.jpg"], "--files-from"),
    (["--files-from", "list", "photo.bmp", "a.jpg"], "-o DIR"),
    (["-o", "out"], "SOURCE"),
    (["-o", "", "photo.bmp"], "--output-dir"),
    (["-o", "-", "photo.bmp"], "--output-dir"),
    (["-o", "out", "-"], "standard input"),
    (["--json", "photo.bmp", "-"], "--json"),
    (["--info", "-o", "out", "photo.bmp"], "--info"),
]
for args, word in USAGE_ERRORS:
    before = sorted(os.listdir(scratch.folder)) + sorted(os.listdir(scratch.path("out")))
    r = program.run(*args)
    err = cliruns.text(r.stderr)
    checks.expect(f"usage error {args}",
                  r.returncode == 2 and r.stdout == b"" and err.startswith("kastelmo-convert: ") and word in err
                  and "--help" in err, f"status {r.returncode}, out {r.stdout!r}, err {err!r}")
    after = sorted(os.listdir(scratch.folder)) + sorted(os.listdir(scratch.path("out")))
    checks.expect(f"usage error {args} writes nothing", before == after, f"{before} -> {after}")

# --help: every form and option, on standard output, exit status 0.
r = program.run("--help")
out = cliruns.text(r.stdout)
checks.expect("--help exit status", (r.returncode, r.stderr) == (0, b""), f"{r.returncode} {r.stderr!r}")
for form in ("[OPTIONS] SOURCE DEST", "[OPTIONS] -o DIR SOURCE...", "[OPTIONS] -o DIR --files-from LIST",
             "--info SOURCE..."):
    checks.expect(f"--help shows {form}", f"kastelmo-convert {form}\n" in out, out)
for option in ("-q, --quality N", "-r, --reduce BITS", "-g, --grayscale", "-o, --output-dir DIR", "--files-from LIST",
               "-0 ", "-n, --no-clobber", "-j, --jobs N", "--json", "--progress, --no-progress", "--info",
               "-h, --help", "-V, --version"):
    checks.expect(f"--help lists {option}", re.search(r"^ +" + re.escape(option), out, re.M) is not None, out)
checks.expect("-h is --help", program.run("-h").stdout == r.stdout)

# --version: the version record's name and product version.
with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
    cmake = f.read()
name = re.search(r'set\(KASTELMO_PRODUCT_NAME "([^"]+)"\)', cmake).group(1)
version = re.search(r'set\(KASTELMO_PRODUCT_VERSION "([^"]+)"\)', cmake).group(1)
for flag in ("--version", "-V"):
    r = program.run(flag)
    checks.expect(flag, (r.returncode, cliruns.text(r.stdout), r.stderr) == (0, f"kastelmo-convert ({name}) {version}\n", b""),
                  f"{r.returncode} {r.stdout!r} {r.stderr!r}")

# Help and version that cannot be written are failures too, told as any lost output is.
with open("/dev/full", "wb") as full:
    for flag in ("--help", "--version"):
        r = program.run(flag, stdout=full)
        checks.expect(f"{flag} >/dev/full", (r.returncode, cliruns.text(r.stderr)) ==
                      (1, "kastelmo-convert: standard output: ストリームへの書き込みエラー.\n"),
                      f"status {r.returncode}, {r.stderr!r}")

# A message that cannot be written to standard error fails the run: its exit
# status is at least 1, whatever was converted.
STDERR_LOST = [
    # (what, arguments, exit status with standard error on a full device)
    ("a usage error", ["-q", "0", "photo.bmp", "a.jpg"], 2),
    ("a missing source", ["missing.bmp", "a.jpg"], 1),
    ("the progress line of a batch that converts", ["--progress", "-o", "out", "photo.bmp"], 1),
    ("a conversion with nothing to say", ["photo.bmp", "quiet.jpg"], 0),
]
with open("/dev/full", "wb") as full:
    for what, args, status in STDERR_LOST:
        r = subprocess.run([program.path, *args], stdout=subprocess.DEVNULL, stderr=full, cwd=scratch.folder,
                           timeout=120)
        checks.expect(f"{what} 2>/dev/full: exit status {status}", r.returncode == status, f"{r.returncode}")
r = program.run("--progress", "-o", "out", "photo.bmp")
checks.expect("the same batch with standard error intact succeeds", r.returncode == 0 and r.stderr != b"",
              f"{r.returncode} {r.stderr!r}")

sys.exit(checks.finish())
