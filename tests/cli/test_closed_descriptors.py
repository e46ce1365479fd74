"""kastelmo-convert started with standard output and error closed (`>&- 2>&-`),
and standard input too: the numbers 0 to 2 must not go to the files the run
opens, or the lines it prints would be written into the JPEGs. A batch of
several files on several workers gives each JPEG byte for byte as a run with
its streams open does."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import bmpfiles  # noqa: E402
import cliruns  # noqa: E402
from oracle import Checks, Scratch, read  # noqa: E402

checks = Checks()
scratch = Scratch("kastelmo-closed-")
program = cliruns.Program(sys.argv[1], cwd=scratch.folder)
os.mkdir(scratch.path("scans"))
# Many small files on more workers than processors: the files the run opens
# come and go while lines are printed (the progress line too, on standard
# error, many times a second).
WIDTH, HEIGHT = 200, 150
SOURCES = [f"scans/scan{n:02}.bmp" for n in range(60)]
for n, name in enumerate(SOURCES):
    pattern = bytes((x * 7 + n * 31 + (x * x >> 5)) & 255 for x in range(3 * WIDTH + 997))
    stored = b"".join(pattern[(y * 13) % 997:][:3 * WIDTH] for y in range(HEIGHT))
    scratch.write(name, bmpfiles.bmp(WIDTH, HEIGHT, 24, stored))


def jpeg_name(folder, source):
    return os.path.join(folder, os.path.basename(source)[:-4] + ".jpg")


normal = program.run("-j", "8", "-o", "normal", *SOURCES)
checks.expect("the run with open streams converts every file", normal.returncode == 0, cliruns.text(normal.stderr))
expected = {name: read(scratch.path(jpeg_name("normal", name))) for name in SOURCES}

RUNS = [(">&- 2>&-", ["--progress"])] * 3 + [(">&- 2>&-", [])] * 2 + [("<&- >&- 2>&-", ["--progress"])] * 2
for n, (closing, options) in enumerate(RUNS):
    what = f"{closing} {' '.join(options)}".strip()
    out = f"closed{n}"
    r = subprocess.run(["sh", "-c", f'exec "$0" "$@" {closing}', program.path, "-j", "8", *options, "-o", out,
                        *SOURCES], cwd=scratch.folder, timeout=300)
    # The lines went nowhere, as into /dev/null: nothing failed.
    checks.expect(f"{what}: the run succeeds", r.returncode == 0, f"status {r.returncode}")
    for name in SOURCES:
        jpeg = scratch.path(jpeg_name(out, name))
        got = read(jpeg) if os.path.exists(jpeg) else b""
        checks.expect_same(f"{what}, run {n}: {name}'s JPEG as with open streams", got, expected[name])

sys.exit(checks.finish())
