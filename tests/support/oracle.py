"""What the Python test scripts share besides bitmap bytes: a scratch folder,
running kastelmo-convert and the reference encoders (cjpeg, Pillow), and a
recorder of checks that ends the run with "N passed, N failed"."""

import atexit
import os
import shutil
import subprocess
import tempfile


class Scratch:
    """A temporary folder, removed when the script ends."""

    def __init__(self, prefix):
        self.folder = tempfile.mkdtemp(prefix=prefix)
        atexit.register(shutil.rmtree, self.folder, True)

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, data):
        """Writes |data| to the file |name| in the folder; gives its path."""
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def convert(program, src, out, quality, *options, env=None):
    """The bytes kastelmo-convert (|program|) writes to |out| for |src| at
    |quality| with |options| (in |env|, or this process's environment); a
    stale |out| is removed first, a failure raises."""
    if os.path.exists(out):
        os.remove(out)
    args = [program, "--quality", str(quality), *options, src, out]
    result = subprocess.run(args, capture_output=True, env=env)
    if result.returncode != 0:
        raise RuntimeError(f"kastelmo-convert {list(options)} failed: " + result.stderr.decode(errors="replace"))
    return read(out)


# The thread counts a conversion is checked on. With more than one thread a
# picture of three megapixels or more is compressed in strips (tests/oracle/
# test_strips.py); a smaller one is compressed whole whatever the count.
THREAD_COUNTS = (1, 2, 3, 7)


def convert_on_threads(program, src, out, quality, checks, what, *options):
    """The bytes of convert() with -j 1, after checking that every count of
    THREAD_COUNTS gives the same (each a check named |what|)."""
    outputs = {n: convert(program, src, out, quality, "-j", str(n), *options)
               for n in THREAD_COUNTS}
    for n in THREAD_COUNTS[1:]:
        checks.expect_same(f"{what}: -j {n} vs -j 1", outputs[n], outputs[1])
    return outputs[1]


def cjpeg(src, out, quality, grayscale):
    """The bytes `cjpeg -baseline -quality Q [-grayscale]` writes for |src|."""
    subprocess.run(["cjpeg", "-baseline", "-quality", str(quality)] + (["-grayscale"] if grayscale else [])
                   + ["-outfile", out, src], check=True)
    return read(out)


def pillow(src, out, quality, grayscale):
    """The bytes Pillow writes for |src| opened and converted to RGB (L for grayscale)."""
    from PIL import Image

    with Image.open(src) as image:
        image.convert("L" if grayscale else "RGB").save(out, quality=quality)
    return read(out)


class Checks:
    """Records checks; finish() prints the failures and the count and gives the exit status."""

    def __init__(self):
        self.count = 0
        self.failures = []

    def expect(self, what, ok, detail=""):
        self.count += 1
        if not ok:
            self.failures.append(f"{what}{': ' + detail if detail else ''}")

    def expect_same(self, what, got, want):
        """Byte strings |got| and |want| must be equal."""
        detail = ""
        if got != want:
            first = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
            detail = f"{len(got)} bytes against {len(want)}, first difference at byte {first}"
        self.expect(what, got == want, detail)

    def finish(self):
        for f in self.failures:
            print("FAIL", f)
        print(f"{self.count - len(self.failures)} passed, {len(self.failures)} failed")
        return 1 if self.failures else 0
