"""kastelmo-convert --info prints the window's source information line, or the
error box text on standard error with exit status 1, followed by the reason the
file was refused (also when converting, and as "detail" in --json)."""

import json
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import bmpfiles  # noqa: E402
from oracle import Checks, Scratch  # noqa: E402

CONVERT = sys.argv[1]


def bmp(width=1, height=1, bits=24, pad_to=None, size_image=0, **fields):
    """A bitmap file (zeroed pixels unless given) with the file header's size and
    offset left 0, padded with 0x99 bytes to |pad_to|."""
    data = bmpfiles.bmp(width, height, bits, size_image=size_image, file_header=False, **fields)
    return data if pad_to is None else data.ljust(pad_to, b"\x99")


GRAYS = [(i, i, i) for i in range(256)]
CASES = [
    # (name, bytes, expected stdout line, expected stderr, exit status)
    ("1bit", bmp(bits=1, palette=GRAYS[:2]), "1 ビットのビットマップファイルです(0KB)"),
    ("4bit", bmp(bits=4, palette=GRAYS[:16]), "4 ビットのビットマップファイルです(0KB)"),
    ("8bit", bmp(bits=8, palette=GRAYS), "8 ビットのビットマップファイルです(1KB)"),
    ("15bit", bmp(bits=16), "15 ビットのビットマップファイルです(0KB)"),
    ("16bit565", bmp(bits=16, compression=3, masks=(0xF800, 0x07E0, 0x001F)), "16 ビットのビットマップファイルです(0KB)"),
    ("16bit555fields", bmp(bits=16, compression=3, masks=(0x7C00, 0x03E0, 0x001F)), "?? Bit  のビットマップファイルです(0KB)"),
    ("24bit", bmp(bits=24), "24 ビットのビットマップファイルです(0KB)"),
    ("32bit", bmp(bits=32), "32 ビットのビットマップファイルです(0KB)"),
    ("32bitfields", bmp(bits=32, compression=3, masks=(0xFF0000, 0xFF00, 0xFF)), "?? Bit  のビットマップファイルです(0KB)"),
    ("v5header565", bmp(bits=16, compression=3, header=124, masks=(0xF800, 0x07E0, 0x001F)), "16 ビットのビットマップファイルです(0KB)"),
    ("core8", bmp(bits=8, header=12, palette=GRAYS), "8 ビットのビットマップファイルです(0KB)"),
    ("core24", bmp(bits=24, header=12), "24 ビットのビットマップファイルです(0KB)"),
    ("rle8", bmp(width=2, height=1, bits=8, compression=1, palette=GRAYS, pixels=bytes([2, 7, 0, 1])),
     "?? Bit  のビットマップファイルです(1KB)"),
    ("rle4", bmp(width=2, height=1, bits=4, compression=2, palette=GRAYS[:16], pixels=bytes([2, 0x12, 0, 1])),
     "?? Bit  のビットマップファイルです(0KB)"),
    ("topdown", bmp(width=2, height=-3), "24 ビットのビットマップファイルです(0KB)"),
    ("short", bmp(width=50, height=50, pixels=b"\x10" * 100), "24 ビットのビットマップファイルです(0KB)"),
    ("empty", b"", "?? Bit  のビットマップファイルです(0KB)"),
    ("size1023", bmp(pad_to=1023), "24 ビットのビットマップファイルです(0KB)"),
    ("size1024", bmp(pad_to=1024), "24 ビットのビットマップファイルです(1KB)"),
    ("size2047", bmp(pad_to=2047), "24 ビットのビットマップファイルです(1KB)"),
]
INVALID = "ビットマップイメージが不正です."
READ = "ストリームからの読み込みエラー."
ERRORS = [
    # (name, bytes, the fixed message, the reason printed after it)
    ("text", b"just some text, not a bitmap", INVALID, 'the file starts with bytes 6A 75, not "BM"'),
    ("short13", b"BM" + bytes(11), READ, "the file ends after 13 bytes, inside the file header, which needs 14"),
    ("cut_in_header", bmp()[:30], READ, "the file ends after 30 bytes, inside the info header, which needs 54"),
    ("cut_in_palette", bmp(bits=8, palette=GRAYS)[:300], READ,
     "the file ends after 300 bytes, inside the colour table, which needs 1078"),
    ("cut_in_masks", bmp(bits=16, compression=3, masks=(0xF800, 0x07E0, 0x001F))[:60], READ,
     "the file ends after 60 bytes, inside the bit-field masks, which needs 66"),
    ("header20", bmp()[:14] + struct.pack("<I", 20) + bytes(40), INVALID,
     "info header size 20 is neither 12 nor 40 or more"),
    ("palette257", bmp(bits=8, palette=GRAYS, clr_used=257), INVALID, "colour table of 257 entries exceeds 256"),
]
# The refusals of the headers' checks: each by --info, by a conversion and in --json.
REFUSED = [
    ("planes2", bmp(planes=2), "planes is 2, must be 1"),
    ("bits7", bmp(bits=7), "bit count 7 is not 1, 4, 8, 16, 24 or 32"),
    ("palette300", bmp(bits=8, palette=GRAYS + GRAYS[:44], clr_used=300), "colour table of 300 entries exceeds 256"),
    ("negative_width", bmp(width=-3), "width -3 is negative"),
    ("bitfields24", bmp(bits=24, compression=3, masks=(0xFF0000, 0xFF00, 0xFF)),
     "bit fields need bit count 16 or 32, not 24"),
    ("rle8_top_down", bmp(width=2, height=2, bits=8, compression=1, palette=GRAYS, pixels=bytes([2, 7, 0, 1]),
                          top_down=True), "run-length data need a positive height, not -2"),
]

checks = Checks()
scratch = Scratch("kastelmo-info-")


def run(*args):
    return subprocess.run([CONVERT, *args], capture_output=True, text=True)


for name, data, line in CASES:
    r = run("--info", scratch.write(name + ".bmp", data))
    checks.expect(name, (r.returncode, r.stdout, r.stderr) == (0, line + "\n", ""),
                  f"status {r.returncode}, out {r.stdout!r}, err {r.stderr!r}; want {line!r}")

# A refused file: the fixed message, then the reason in parentheses, and exit status 1.
for name, data, message, reason in ERRORS + [(name, data, INVALID, reason) for name, data, reason in REFUSED]:
    path = scratch.write(name + ".bmp", data)
    want = f"kastelmo-convert: {path}: {message} ({reason})\n"
    r = run("--info", path)
    checks.expect(name, (r.returncode, r.stdout, r.stderr) == (1, "", want),
                  f"status {r.returncode}, out {r.stdout!r}, err {r.stderr!r}; want {want!r}")

# Converting one says the same, and writes nothing.
for name, _, reason in REFUSED:
    dest = scratch.path(name + ".jpg")
    r = run(scratch.path(name + ".bmp"), dest)
    checks.expect(f"converting {name}", (r.returncode, r.stdout, r.stderr) == (1, "", f"kastelmo-convert: {scratch.path(name + '.bmp')}: {INVALID} ({reason})\n")
                  and not os.path.exists(dest), f"status {r.returncode}, out {r.stdout!r}, err {r.stderr!r}")
# --json gives the reason as "detail" beside the fixed message; standard error tells it as above.
r = run("--json", "-o", scratch.path("json"), *(scratch.path(name + ".bmp") for name, _, _ in REFUSED))
objects = [json.loads(line) for line in r.stdout.splitlines()]
checks.expect("--json: exit status 1, one object a source", r.returncode == 1 and len(objects) == len(REFUSED),
              f"{r.returncode} {r.stdout!r}")
for (name, _, reason), o in zip(REFUSED, objects):
    source = scratch.path(name + ".bmp")
    want = {"source": source, "dest": scratch.path(f"json/{name}.jpg"), "ok": False, "error": INVALID,
            "kind": "EInvalidGraphic", "detail": reason}
    checks.expect(f"--json {name}", o == want, f"{o} want {want}")
checks.expect("--json: standard error", r.stderr == "".join(
    f"kastelmo-convert: {scratch.path(name + '.bmp')}: {INVALID} ({reason})\n" for name, _, reason in REFUSED), r.stderr)

missing = scratch.path("no such file.bmp")
r = run("--info", missing)
checks.expect("missing file", (r.returncode, r.stderr) == (
    1, f"kastelmo-convert: '{missing}': ファイル '{missing}' は開けません. (No such file or directory)\n"),
              f"{r.returncode} {r.stderr!r}")
# A folder tells each bitmap in it (names ending in .bmp in any case, sorted), nothing else.
folder = scratch.path("pictures")
os.mkdir(folder)
scratch.write("pictures/b.bmp", bmp(bits=8, palette=GRAYS))
scratch.write("pictures/a.BMP", bmp(bits=24))
scratch.write("pictures/notes.txt", b"not a bitmap, not looked at")
lines = "".join(f"{folder}/{name}: {run('--info', f'{folder}/{name}').stdout}" for name in ("a.BMP", "b.bmp"))
r = run("--info", folder)
checks.expect("folder", (r.returncode, r.stdout, r.stderr) == (0, lines, ""), f"{r.returncode} {r.stdout!r} {r.stderr!r}")

# Several sources: each line named, a failing one on standard error, the others still told.
good = scratch.write("good.bmp", bmp(bits=8, palette=GRAYS))
bad = scratch.write("bad.bmp", b"just some text, not a bitmap")
TEXT_REASON = ERRORS[0][3]
r = run("--info", good, bad, good)
checks.expect("several sources",
              (r.returncode, r.stdout, r.stderr) == (1, f"{good}: 8 ビットのビットマップファイルです(1KB)\n" * 2,
                                                     f"kastelmo-convert: {bad}: {INVALID} ({TEXT_REASON})\n"),
              f"{r.returncode} {r.stdout!r} {r.stderr!r}")

# '-' reads standard input; the size is that of the bitmap that came in (2,814
# bytes), not of what followed it, which is not read.
r = subprocess.run([CONVERT, "--info", "-"], input=bmp(width=30, height=30, bits=24, pad_to=100000), capture_output=True)
checks.expect("standard input", (r.returncode, r.stdout.decode()) == (0, "24 ビットのビットマップファイルです(2KB)\n"),
              f"{r.returncode} {r.stdout!r} {r.stderr!r}")
# A list of sources, newline- or NUL-separated.
for separator, flags in (("\n", []), ("\0", ["-0"])):
    listed = scratch.write("list", (good + separator + bad + separator).encode())
    r = run("--info", *flags, "--files-from", listed)
    checks.expect(f"--files-from {flags}",
                  (r.returncode, r.stdout, r.stderr) == (1, f"{good}: 8 ビットのビットマップファイルです(1KB)\n",
                                                         f"kastelmo-convert: {bad}: {INVALID} ({TEXT_REASON})\n"),
                  f"{r.returncode} {r.stdout!r} {r.stderr!r}")

# Usage errors: exit status 2, nothing on standard output.
for args in (["--info"], ["--info", "-o", scratch.folder, good], ["--info", "-q", "50", good],
             ["--info", "--json", good], ["--info", "-", "--files-from", "-"], ["--info", "-", "-"]):
    r = run(*args)
    checks.expect(f"usage {args}", (r.returncode, r.stdout) == (2, "") and "--help" in r.stderr,
                  f"{r.returncode} {r.stdout!r} {r.stderr!r}")

sys.exit(checks.finish())
