"""kastelmo-convert under GNU parallel, the README's recipe for archives
larger than one machine: a NUL-separated list split into shares, each share
converted by `kastelmo-convert -0 --json -o DIR --files-from -` on a host
(here the local host, `-S :`), the JSON lines gathered into one report. Every
source is reported once, a bad one makes the exit status non-zero, and each
JPEG is the single-file conversion of its source."""

import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cliruns  # noqa: E402
from oracle import Checks, Scratch, read  # noqa: E402

checks = Checks()
scratch = Scratch("kastelmo-parallel-")
program = cliruns.Program(sys.argv[1], cwd=scratch.folder)
os.mkdir(scratch.path("archive"))
GOOD = [f"archive/scan {n:02}.bmp" for n in range(9)] + ["archive/odd\nname.BMP"]
for n, name in enumerate(GOOD):
    scratch.write(name, cliruns.bitmap(n, bits=(24, 32, 8)[n % 3]))
scratch.write("archive/broken.bmp", b"just some text, not a bitmap")
listed = b"".join(name.encode() + b"\0" for name in sorted(GOOD + ["archive/broken.bmp"]))

# The recipe: shares of 3 names, one kastelmo-convert at a time per host, the
# report in the order of the list.
recipe = ["parallel", "--will-cite", "--pipe", "--recend", "\\0", "-N", "3", "-S", "1/:", "--keep-order",
          program.path, "-0", "--json", "-o", "jpeg", "--files-from", "-"]
r = subprocess.run(recipe, input=listed, capture_output=True, cwd=scratch.folder, timeout=300)
objects = [json.loads(line) for line in cliruns.text(r.stdout).splitlines()]
checks.expect("a failed source fails the run", r.returncode != 0, f"status {r.returncode}")
checks.expect("the failure on standard error", "archive/broken.bmp: ビットマップイメージが不正です." in cliruns.text(r.stderr),
              cliruns.text(r.stderr))
checks.expect("one object per source, in the list's order",
              [o["source"] for o in objects] == sorted(GOOD + ["archive/broken.bmp"]), str(objects))
for o in objects:
    if o["source"] == "archive/broken.bmp":
        checks.expect("the bad one reported", (o["ok"], o["kind"]) == (False, "EInvalidGraphic"), str(o))
        continue
    checks.expect(f"{o['source']!r} converted", o["ok"] is True and os.path.getsize(scratch.path(o["dest"])) == o["bytes"],
                  str(o))
    checks.expect_same(f"{o['source']!r} is the single-file conversion", read(scratch.path(o["dest"])),
                       program.single(scratch.path(o["source"]), scratch.path("single.jpg")))

sys.exit(checks.finish())
