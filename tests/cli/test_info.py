"""kastelmo-convert --info prints the window's source information line, or the
error box text on standard error with exit status 1."""

import os
import struct
import subprocess
import sys
import tempfile

CONVERT = sys.argv[1]


def bmp(width=1, height=1, bits=24, compression=0, header=40, masks=None, palette=None,
        pixels=None, planes=1, size_image=0, pad_to=None, colors_used=0):
    if header == 12:
        info = struct.pack("<IHHHH", 12, width & 0xFFFF, height & 0xFFFF, planes, bits)
        entry = 3
    else:
        info = struct.pack("<IiiHHIIiiII", header, width, height, planes, bits, compression,
                           size_image, 0, 0, colors_used, 0)
        extra = b""
        if masks is not None:
            extra = struct.pack("<III", *masks)
        if header > 40:
            extra = extra.ljust(header - 40, b"\0")
        info += extra
        entry = 4
    table = b""
    for (r, g, b) in palette or []:
        table += bytes([b, g, r]) + (b"\0" if entry == 4 else b"")
    if pixels is None:
        stride = ((abs(width) * bits + 31) // 32) * 4
        pixels = bytes(stride * abs(height))
    data = b"BM" + struct.pack("<IHHI", 0, 0, 0, 0) + info + table + pixels
    if pad_to is not None:
        data = data.ljust(pad_to, b"\x99")
    return data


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
ERRORS = [
    ("text", b"just some text, not a bitmap", "ビットマップイメージが不正です."),
    ("short13", b"BM" + bytes(11), "ストリームからの読み込みエラー."),
    ("planes2", bmp(planes=2), "ビットマップイメージが不正です."),
    ("cut_in_header", bmp()[:30], "ストリームからの読み込みエラー."),
    ("cut_in_palette", bmp(bits=8, palette=GRAYS)[:300], "ストリームからの読み込みエラー."),
    ("cut_in_masks", bmp(bits=16, compression=3, masks=(0xF800, 0x07E0, 0x001F))[:60], "ストリームからの読み込みエラー."),
    ("header20", bmp()[:14] + struct.pack("<I", 20) + bytes(40), "ビットマップイメージが不正です."),
    ("palette257", bmp(bits=8, palette=GRAYS, colors_used=257), "ビットマップイメージが不正です."),
    ("bits7", bmp(bits=7), "ビットマップイメージが不正です."),
]

failures = []
with tempfile.TemporaryDirectory() as tmp:
    def run(*args):
        return subprocess.run([CONVERT, *args], capture_output=True, text=True)

    for name, data, line in CASES:
        path = os.path.join(tmp, name + ".bmp")
        with open(path, "wb") as f:
            f.write(data)
        r = run("--info", path)
        if (r.returncode, r.stdout, r.stderr) != (0, line + "\n", ""):
            failures.append(f"{name}: status {r.returncode}, out {r.stdout!r}, err {r.stderr!r}; want {line!r}")

    for name, data, message in ERRORS:
        path = os.path.join(tmp, name + ".bmp")
        with open(path, "wb") as f:
            f.write(data)
        r = run("--info", path)
        if (r.returncode, r.stdout, r.stderr) != (1, "", message + "\n"):
            failures.append(f"{name}: status {r.returncode}, out {r.stdout!r}, err {r.stderr!r}; want {message!r}")

    missing = os.path.join(tmp, "no such file.bmp")
    r = run("--info", missing)
    if (r.returncode, r.stderr) != (1, f"ファイル {missing} は開けません.\n"):
        failures.append(f"missing file: {r.returncode} {r.stderr!r}")
    r = run("--info", tmp)
    if (r.returncode, r.stderr) != (1, f"ファイル {tmp} は開けません.\n"):
        failures.append(f"folder: {r.returncode} {r.stderr!r}")

    for args in (["--info"], ["--quality", "0", "a", "b"], ["--quality", "101", "a", "b"],
                 ["--reduce", "2", "a", "b"], ["--bogus", "a", "b"], ["only-one"]):
        r = run(*args)
        if r.returncode != 2 or "usage:" not in r.stderr:
            failures.append(f"usage {args}: {r.returncode} {r.stderr!r}")

for f in failures:
    print("FAIL", f)
print(f"{len(CASES) + len(ERRORS) + 8 - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
