"""kastelmo-convert and its standard streams: '-' as SOURCE reads the bitmap
from standard input, no further than the bitmap reaches, and '-' as DEST
writes the JPEG to standard output, with the same bytes as files and no file
left in $TMPDIR; a DEST that is the SOURCE, however named, is refused and the
source left as it was; a write to standard output that fails (a full device,
a closed pipe) makes the exit status 1. (test_stream_kills.py kills it
meanwhile.)"""

import json
import os
import subprocess
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import bmpfiles  # noqa: E402
import cliruns  # noqa: E402
from oracle import Checks, Scratch, read  # noqa: E402

checks = Checks()
scratch = Scratch("kastelmo-streams-")
program = cliruns.Program(sys.argv[1], cwd=scratch.folder)
RESULT = "(直前変換後のサイズ：{kb}KB／圧縮率：{q})\n"

photo = cliruns.bitmap(7)
scratch.write("photo.bmp", photo)
palette = cliruns.bitmap(8, bits=8)
scratch.write("palette.bmp", palette)
file_jpeg = {q: program.single(scratch.path("photo.bmp"), scratch.path(f"file{q}.jpg"), "-q", str(q)) for q in (100, 60)}
palette_gray = program.single(scratch.path("palette.bmp"), scratch.path("palgray.jpg"), "-g")
# Top-down rows and run-length data, whose rows are read from the other end.
indices = [[(x * 3 + y) % 4 for x in range(24)] for y in range(16)]
PALETTE4 = [(200, 30, 40), (20, 180, 60), (10, 40, 220), (250, 250, 250)]
top_down = bmpfiles.bmp(24, 16, 8, bmpfiles.stored_rows(indices, 8, bmpfiles.pack_indices(8), top_down=True),
                        palette=PALETTE4, clr_used=4, top_down=True)
run_length = bmpfiles.bmp(24, 16, 8, bmpfiles.rle8(indices), compression=1, palette=PALETTE4, clr_used=4)
scratch.write("topdown.bmp", top_down)
scratch.write("rle.bmp", run_length)
top_down_jpeg = program.single(scratch.path("topdown.bmp"), scratch.path("topdown.jpg"))
run_length_jpeg = program.single(scratch.path("rle.bmp"), scratch.path("rle.jpg"))

# ---- '-' both ways ----
STREAMS = [
    # (what, arguments, standard input, the JPEG: on stdout, or the file it is in, want)
    ("stdin to a file", ["-", "in.jpg"], photo, "in.jpg", file_jpeg[100]),
    ("a file to stdout", ["-q", "60", "photo.bmp", "-"], b"", None, file_jpeg[60]),
    ("stdin to stdout", ["-q60", "-", "-"], photo, None, file_jpeg[60]),
    ("grayscale coupling from stdin", ["-g", "-", "-"], palette, None, palette_gray),
    ("top-down rows from stdin", ["-", "-"], top_down, None, top_down_jpeg),
    ("run-length data from stdin", ["-", "-"], run_length, None, run_length_jpeg),
    ("bytes after the bitmap", ["-", "-"], photo + b"\x99" * 5000, None, file_jpeg[100]),
]
for what, args, data, jpeg_file, want in STREAMS:
    r = program.run(*args, input=data)
    checks.expect(f"{what}: exit status 0, nothing on stderr", (r.returncode, r.stderr) == (0, b""), cliruns.text(r.stderr))
    if jpeg_file:
        checks.expect_same(f"{what}: bytes", read(scratch.path(jpeg_file)), want)
        checks.expect(f"{what}: the result line", cliruns.text(r.stdout) == RESULT.format(kb=len(want) // 1024, q=100),
                      cliruns.text(r.stdout))
    else:
        checks.expect_same(f"{what}: standard output holds the JPEG alone", r.stdout, want)
r = program.run("--json", "-", "j.jpg", input=photo)
o = json.loads(r.stdout)
checks.expect("stdin with --json", (o["source"], o["dest"], o["bytes"]) == ("-", "j.jpg", len(file_jpeg[100])), str(o))
# A bad bitmap on standard input, or a cut one.
for what, data, message in (("not a bitmap", b"plain text, no bitmap",
                             'kastelmo-convert: -: ビットマップイメージが不正です. (the file starts with bytes 70 6C, not "BM")\n'),
                            ("a cut bitmap", photo[:30], "kastelmo-convert: -: ストリームからの読み込みエラー. "
                             "(the file ends after 30 bytes, inside the info header, which needs 54)\n")):
    r = program.run("-", "-", input=data)
    checks.expect(f"stdin holding {what}", (r.returncode, r.stdout, cliruns.text(r.stderr)) == (1, b"", message),
                  f"{r.returncode} {r.stdout[:20]!r} {r.stderr!r}")
# Nothing is left behind in the temporary folder.
tmp = scratch.path("tmp")
os.mkdir(tmp)
r = subprocess.run([program.path, "-", "-"], input=photo, capture_output=True, env={**os.environ, "TMPDIR": tmp})
checks.expect("the temporary folder is emptied", r.returncode == 0 and os.listdir(tmp) == [], str(os.listdir(tmp)))
# No temporary folder: standard input cannot be taken in, and is named '-'.
r = subprocess.run([program.path, "-", "-"], input=photo, capture_output=True,
                   env={**os.environ, "TMPDIR": scratch.path("missing")})
checks.expect("no temporary folder", (r.returncode, r.stdout, cliruns.text(r.stderr)) == (1, b"",
              "kastelmo-convert: -: ファイル - は開けません. (No such file or directory)\n"),
              f"{r.returncode} {r.stdout[:20]!r} {r.stderr!r}")


# ---- standard input that goes on: read no further than the bitmap ----
def endless(pipe, head, counted):
    """Writes |head|, then bytes without end until the reader goes; counts what went in."""
    try:
        pipe.write(head)
        counted[0] += len(head)
        block = b"\0" * 65536
        while True:
            pipe.write(block)
            pipe.flush()
            counted[0] += len(block)
    except (BrokenPipeError, ValueError):
        pass


def run_on_endless_input(head, *args):
    """The program on |head| then bytes without end; (result, bytes it let in)."""
    p = subprocess.Popen([program.path, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, cwd=scratch.folder)
    counted = [0]
    feeder = threading.Thread(target=endless, args=(p.stdin, head, counted))
    feeder.start()
    try:
        out, err = p.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        p.kill()
        out, err = p.communicate()
    p.stdin.close()
    feeder.join()
    return subprocess.CompletedProcess(args, p.returncode, out, err), counted[0]


huge = bmpfiles.bmp(70000, 70000, 24, b"")  # headers only: more than a JPEG can hold
scratch.write("huge.bmp", huge)
from_file = program.run("huge.bmp", "huge.jpg")
ENDLESS = [
    # (what, the bytes before the endless ones, arguments, expected result)
    ("a bitmap, then zeros", photo, ["-", "-"], (0, file_jpeg[100], b"")),
    ("--info on a bitmap, then zeros", photo, ["--info", "-"],
     (0, program.run("--info", "photo.bmp").stdout, b"")),
    ("zeros alone", b"", ["-", "-"], (1, b"", "kastelmo-convert: -: ビットマップイメージが不正です. (the file starts with bytes 00 00, not \"BM\")\n".encode())),
    ("a picture too large for a JPEG, then zeros", huge, ["-", "-"], (1, b"", from_file.stderr.replace(b"huge.bmp", b"-"))),
]
for what, head, args, want in ENDLESS:
    r, let_in = run_on_endless_input(head, *args)
    checks.expect(f"{what}: the result", (r.returncode, r.stdout, r.stderr) == want,
                  f"{r.returncode} {r.stdout[:20]!r} {r.stderr!r}")
    # What the program read, and what the pipe holds besides.
    checks.expect(f"{what}: read no further than the bitmap", let_in <= len(head) + 4 * 65536, str(let_in))
checks.expect("a picture too large for a JPEG is refused from a file too", from_file.returncode == 1 and
              from_file.stderr != b"", str(from_file))

# ---- DEST is SOURCE ----
os.mkdir(scratch.path("sub"))
os.symlink("photo.bmp", scratch.path("link.bmp"))
os.link(scratch.path("photo.bmp"), scratch.path("sub/hard.bmp"))
SAME = [
    # (source, dest)
    ("photo.bmp", "photo.bmp"),
    ("photo.bmp", "./photo.bmp"),
    ("photo.bmp", "sub/../photo.bmp"),
    ("photo.bmp", scratch.path("photo.bmp")),
    ("photo.bmp", "link.bmp"),
    ("link.bmp", "photo.bmp"),
    ("photo.bmp", "sub/hard.bmp"),
]
for source, dest in SAME:
    for extra in ([], ["-n"]):
        r = program.run(*extra, source, dest)
        checks.expect(f"{extra} {source} {dest}: refused",
                      (r.returncode, r.stdout, cliruns.text(r.stderr)) == (1, b"", f"kastelmo-convert: {source}: '{source}' and '{dest}' are the same file\n"),
                      f"{r.returncode} {r.stdout!r} {r.stderr!r}")
        checks.expect(f"{extra} {source} {dest}: the source untouched", read(scratch.path("photo.bmp")) == photo and
                      os.path.islink(scratch.path("link.bmp")))
r = program.run("--json", "photo.bmp", "./photo.bmp")
checks.expect("same file in JSON", json.loads(r.stdout) == {
    "source": "photo.bmp", "dest": "./photo.bmp", "ok": False, "error": "'photo.bmp' and './photo.bmp' are the same file",
    "kind": "EFCreateError"}, cliruns.text(r.stdout))

# ---- a full device or a closed pipe on standard output ----
REPORT_LOST = "kastelmo-convert: standard output: ストリームへの書き込みエラー.\n"  # a line or object not written
# The JPEG itself not written: the conversion failed, for the system's reason.
JPEG_LOST = "kastelmo-convert: -: ストリームへの書き込みエラー. ({})\n"
REASONS = {"full device": "No space left on device", "closed pipe": "Broken pipe"}
WRITES = [
    # (what, arguments, standard input, standard error, a JPEG file the run still makes)
    ("the result line", ["photo.bmp", "full.jpg"], b"", REPORT_LOST, "full.jpg"),
    ("--json", ["--json", "photo.bmp", "full.jpg"], b"", REPORT_LOST, "full.jpg"),
    ("--info", ["--info", "photo.bmp"], b"", REPORT_LOST, None),
    ("batch lines", ["-o", "fullout", "photo.bmp", "palette.bmp"], b"", REPORT_LOST, "fullout/palette.jpg"),
    ("batch JSON", ["--json", "-j", "2", "-o", "fullout", "photo.bmp", "palette.bmp"], b"", REPORT_LOST,
     "fullout/palette.jpg"),
    ("the JPEG", ["photo.bmp", "-"], b"", JPEG_LOST, None),
    ("the JPEG from stdin", ["-", "-"], photo, JPEG_LOST, None),
]
for what, args, data, message, made in WRITES:
    for device in ("full device", "closed pipe"):
        if made and os.path.exists(scratch.path(made)):
            os.remove(scratch.path(made))
        if device == "full device":
            with open("/dev/full", "wb") as out:
                r = program.run(*args, input=data, stdout=out)
        else:
            read_end, write_end = os.pipe()
            os.close(read_end)
            r = program.run(*args, input=data, stdout=write_end)
            os.close(write_end)
        checks.expect(f"{what} to a {device}: exit status 1 and the message",
                      (r.returncode, cliruns.text(r.stderr)) == (1, message.format(REASONS[device])),
                      f"{r.returncode} {r.stderr!r}")
        if made:
            checks.expect(f"{what} to a {device}: the JPEG is still written", os.path.exists(scratch.path(made)))

sys.exit(checks.finish())
