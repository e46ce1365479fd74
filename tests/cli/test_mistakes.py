"""The command line's mistakes, as a new user makes them: each one's message
(the program's name, the file, the window's text, the system's reason; a
usage error in the GNU form with the hint to --help), its exit status, its
JSON where it has one, and nothing written where nothing should be."""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cliruns  # noqa: E402
from oracle import Checks, Scratch  # noqa: E402

checks = Checks()
scratch = Scratch("kastelmo-mistakes-")
program = cliruns.Program(sys.argv[1], cwd=scratch.folder)
NAME = "kastelmo-convert"
HINT = f"Try '{NAME} --help' for more information.\n"
AS_NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if os.geteuid() == 0 else []

# ---- the files a user has at hand ----
scratch.write("photo.bmp", cliruns.bitmap(1))
scratch.write("indexed.bmp", cliruns.bitmap(2, bits=8))
scratch.write("text.txt", b"just some text, not a bitmap\n")
program.single("photo.bmp", scratch.path("real.jpg"))  # a JPEG as the program writes it
png_row = b"\x00" + b"\xff\x00\x00"
png_chunk = (lambda kind, data: len(data).to_bytes(4, "big") + kind + data
             + zlib.crc32(kind + data).to_bytes(4, "big"))
scratch.write("picture.png", b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", bytes([0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0]))
              + png_chunk(b"IDAT", zlib.compress(png_row)) + png_chunk(b"IEND", b""))
scratch.write("exists.jpg", b"an earlier JPEG")
os.mkdir(scratch.path("coll"))
shutil.copy(scratch.path("photo.bmp"), scratch.path("coll/a.bmp"))
shutil.copy(scratch.path("real.jpg"), scratch.path("coll/a.jpg"))
# For the runs as another user: a folder nobody may write, one anybody may,
# holding a JPEG only its owner (root) may write.
os.chmod(scratch.folder, 0o777)
for name in ("photo.bmp", "real.jpg"):
    os.chmod(scratch.path(name), 0o644)
os.mkdir(scratch.path("locked"), 0o555)
os.mkdir(scratch.path("open"))
os.chmod(scratch.path("open"), 0o777)
scratch.write("open/readonly.jpg", b"kept")
os.chmod(scratch.path("open/readonly.jpg"), 0o444)
os.mkdir(scratch.path("mounted"))


def snapshot():
    """Every file below the scratch folder with a digest of its bytes."""
    found = {}
    for top, dirs, names in os.walk(scratch.folder):
        for name in dirs + names:
            path = os.path.join(top, name)
            rel = os.path.relpath(path, scratch.folder)
            if os.path.isdir(path):
                found[rel + "/"] = ""
            else:
                with open(path, "rb") as f:
                    found[rel] = hashlib.sha256(f.read()).hexdigest()
    return found


def usage(message):
    return f"{NAME}: {message}\n{HINT}"


NO_FILE = "No such file or directory"
DENIED = "Permission denied"

MISTAKES = [
    # (what, arguments, run as, exit status, standard error, standard output, files the run may write)
    ("missing DEST", ["photo.bmp"], [], 2,
     usage("missing DEST after 'photo.bmp' (or -o DIR to write into a folder)"), "", set()),
    ("missing SOURCE and DEST", [], [], 2, usage("missing SOURCE and DEST (or -o DIR SOURCE... for many files)"), "",
     set()),
    ("a DEST in a missing folder", ["photo.bmp", "nodir/x.jpg"], [], 1,
     f"{NAME}: nodir/x.jpg: ファイル nodir/x.jpg を作成できません. ({NO_FILE})\n", "", set()),
    ("a DEST in a folder without write permission", ["photo.bmp", "locked/x.jpg"], AS_NOBODY, 1,
     f"{NAME}: locked/x.jpg: ファイル locked/x.jpg を作成できません. ({DENIED})\n", "", set()),
    ("a read-only DEST", ["photo.bmp", "open/readonly.jpg"], AS_NOBODY, 1,
     f"{NAME}: open/readonly.jpg: ファイル open/readonly.jpg を作成できません. ({DENIED})\n", "", set()),
    ("a missing SOURCE", ["missing.bmp", "x.jpg"], [], 1,
     f"{NAME}: missing.bmp: ファイル missing.bmp は開けません. ({NO_FILE})\n", "", set()),
    ("a JPEG as SOURCE", ["real.jpg", "x.jpg"], [], 1,
     f"{NAME}: real.jpg: ビットマップイメージが不正です. (this is a JPEG file, not a bitmap)\n", "", set()),
    ("a PNG as SOURCE", ["picture.png", "x.jpg"], [], 1,
     f"{NAME}: picture.png: ビットマップイメージが不正です. (this is a PNG file, not a bitmap)\n", "", set()),
    ("a text as SOURCE", ["text.txt", "x.jpg"], [], 1,
     f"{NAME}: text.txt: ビットマップイメージが不正です. (the file starts with bytes 6A 75, not \"BM\")\n", "", set()),
    ("-j 0", ["-j", "0", "-o", "out", "photo.bmp"], [], 2, usage("--jobs must be a whole number from 1 to 1024"), "",
     set()),
    ("-j -1", ["-j", "-1", "-o", "out", "photo.bmp"], [], 2, usage("--jobs must be a whole number from 1 to 1024"),
     "", set()),
    ("-j 1025", ["-j", "1025", "-o", "out", "photo.bmp"], [], 2,
     usage("--jobs must be a whole number from 1 to 1024"), "", set()),
    ("-j abc", ["--jobs=abc", "-o", "out", "photo.bmp"], [], 2, usage("--jobs must be a whole number from 1 to 1024"),
     "", set()),
    ("-q abc", ["-q", "abc", "photo.bmp", "x.jpg"], [], 2, usage("--quality must be a whole number from 1 to 100"),
     "", set()),
    ("-q 0", ["-q", "0", "photo.bmp", "x.jpg"], [], 2, usage("--quality must be a whole number from 1 to 100"), "",
     set()),
    ("-q 101", ["-q101", "photo.bmp", "x.jpg"], [], 2, usage("--quality must be a whole number from 1 to 100"), "",
     set()),
    ("-q 0x10: decimal only", ["-q", "0x10", "photo.bmp", "x.jpg"], [], 2,
     usage("--quality must be a whole number from 1 to 100"), "", set()),
    ("-q 1e2: decimal only", ["-q", "1e2", "photo.bmp", "x.jpg"], [], 2,
     usage("--quality must be a whole number from 1 to 100"), "", set()),
    ("-q 075 is 75", ["-q", "075", "photo.bmp", "x.jpg"], [], 0, "", None, {"x.jpg"}),
    ("-o without DIR", ["photo.bmp", "-o"], [], 2,
     usage("--output-dir needs DIR, the folder to write the JPEGs into"), "", set()),
    ("-q without N", ["photo.bmp", "x.jpg", "-q"], [], 2, usage("--quality needs N, a whole number from 1 to 100"), "",
     set()),
    ("an unknown long option", ["--bogus", "photo.bmp", "x.jpg"], [], 2, usage("unrecognized option '--bogus'"), "",
     set()),
    ("an unknown short option", ["-z", "photo.bmp", "x.jpg"], [], 2, usage("invalid option -- 'z'"), "", set()),
    ("a flag given a value", ["--json=yes please", "photo.bmp", "x.jpg"], [], 2, usage("--json takes no value"), "",
     set()),
    ("-r 2", ["-r", "2", "photo.bmp", "x.jpg"], [], 2, usage("--reduce must be one of none, 1, 4, 8, 15, 16, 24, 32"),
     "", set()),
    ("-g -r 4 with --json", ["-g", "-r", "4", "--json", "photo.bmp", "x.jpg"], [], 2,
     usage("--grayscale chooses the reduction itself (8 bits after a 1-, 4- or 8-bit source, else 24): it cannot be "
           "used with --reduce"), "", set()),
    ("-u with -n", ["-u", "-n", "photo.bmp", "x.jpg"], [], 2, usage("--no-clobber and --update cannot be used together"),
     "", set()),
    ("--info with -q", ["--info", "-q", "50", "photo.bmp"], [], 2, usage("--info only reads: it cannot be used with -q"),
     "", set()),
    ("-0 without a list", ["-0", "photo.bmp", "x.jpg"], [], 2,
     usage("-0 tells how the names of --files-from LIST end: it needs --files-from"), "", set()),
    ("a source as DEST in a batch", ["-o", "coll", "coll/a.bmp", "coll/a.jpg"], [], 1,
     f"{NAME}: coll/a.bmp: its JPEG 'coll/a.jpg' would replace one of the sources\n"
     f"{NAME}: coll/a.jpg: ビットマップイメージが不正です. (this is a JPEG file, not a bitmap)\n", "", set()),
    ("SOURCE as its own DEST", ["photo.bmp", "./photo.bmp"], [], 1,
     f"{NAME}: photo.bmp: 'photo.bmp' and './photo.bmp' are the same file\n", "", set()),
    ("-n on an existing DEST", ["-n", "photo.bmp", "exists.jpg"], [], 0,
     f"{NAME}: exists.jpg: exists, not replaced (--no-clobber)\n", "", set()),
    ("-u on a newer DEST", ["-u", "photo.bmp", "exists.jpg"], [], 0,
     f"{NAME}: exists.jpg: not older than 'photo.bmp', not replaced (--update)\n", "", set()),
]

# exists.jpg is newer than photo.bmp for -u.
os.utime(scratch.path("photo.bmp"), (1_000_000_000, 1_000_000_000))
for what, args, as_user, status, err, out, written in MISTAKES:
    before = snapshot()
    r = subprocess.run([*as_user, program.path, *args], capture_output=True, cwd=scratch.folder, timeout=120)
    got = (r.returncode, cliruns.text(r.stderr)) + (() if out is None else (cliruns.text(r.stdout),))
    want = (status, err) + (() if out is None else (out,))
    checks.expect(f"{what}: status and message", got == want, f"\n got {got!r}\nwant {want!r}")
    after = snapshot()
    changed = {p for p in set(before) | set(after) if before.get(p) != after.get(p)}
    checks.expect(f"{what}: written {sorted(written)}", changed == written, f"changed {sorted(changed)}")
    for path in changed:
        if os.path.isfile(scratch.path(path)):
            os.remove(scratch.path(path))

# A read-only file system: a bind mount made read-only in a mount namespace
# of the run's own (where mounting is allowed).
CANNOT_MOUNT = 77
r = subprocess.run(["unshare", "--mount", "sh", "-c",
                    f'mount --bind mounted mounted && mount -o remount,bind,ro mounted || exit {CANNOT_MOUNT}; '
                    f'exec "$0" "$@"', program.path, "photo.bmp", "mounted/x.jpg"],
                   capture_output=True, cwd=scratch.folder, timeout=120)
if r.returncode == CANNOT_MOUNT or (r.returncode != 0 and b"unshare" in r.stderr):
    print("skipped: the read-only file system (no mount namespace here)")
else:
    checks.expect("a DEST on a read-only file system", (r.returncode, cliruns.text(r.stderr)) == (
        1, f"{NAME}: mounted/x.jpg: ファイル mounted/x.jpg を作成できません. (Read-only file system)\n"),
        f"{r.returncode} {cliruns.text(r.stderr)!r}")

# ---- --json: the reason a field of its own, the format's detail another ----
JSON_CASES = [
    # (what, arguments, the object)
    ("missing folder", ["photo.bmp", "nodir/x.jpg"],
     {"source": "photo.bmp", "dest": "nodir/x.jpg", "ok": False, "error": "ファイル nodir/x.jpg を作成できません.",
      "kind": "EFCreateError", "reason": NO_FILE}),
    ("a JPEG as SOURCE", ["real.jpg", "x.jpg"],
     {"source": "real.jpg", "dest": "x.jpg", "ok": False, "error": "ビットマップイメージが不正です.",
      "kind": "EInvalidGraphic", "detail": "this is a JPEG file, not a bitmap"}),
    ("-n on an existing DEST", ["-n", "photo.bmp", "exists.jpg"],
     {"source": "photo.bmp", "dest": "exists.jpg", "ok": True, "skipped": True}),
]
for what, args, want in JSON_CASES:
    r = program.run("--json", *args)
    got = json.loads(r.stdout) if r.stdout else None
    checks.expect(f"--json, {what}", got == want, f"{got}")
    # With --json, a skip needs no line of its own on standard error.
    if want.get("skipped"):
        checks.expect(f"--json, {what}: standard error quiet", r.stderr == b"", cliruns.text(r.stderr))
r = program.run("--json", "-o", "coll", "coll/a.bmp", "coll/a.jpg")
got = json.loads(cliruns.text(r.stdout).splitlines()[0])
checks.expect("--json, a source as DEST in a batch", (r.returncode, got.get("error"), got.get("kind")) == (
    1, "its JPEG 'coll/a.jpg' would replace one of the sources", "EFCreateError"), f"{r.returncode} {got}")

# ---- -g: the reduction reported is the one applied ----
for source, reduction in (("photo.bmp", "24"), ("indexed.bmp", "8")):
    r = program.run("--json", "-g", source, "gray.jpg")
    got = json.loads(r.stdout)
    checks.expect(f"-g {source}: reduction {reduction} reported", (r.returncode, got.get("reduction"),
                                                                     got.get("grayscale")) == (0, reduction, True),
                  f"{r.returncode} {got}")

sys.exit(checks.finish())
