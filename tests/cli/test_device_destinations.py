"""kastelmo-convert writing into what is not a plain file: a symbolic link to
standard output (/dev/stdout, /dev/fd/1, /proc/self/fd/1, or one of the
user's) takes the JPEG exactly as DEST '-' does, into a pipe or a file the
shell opened, and stays a link; a link to a FIFO or device is written
through; a FIFO or device is told with the bytes that went into it; nothing
is ever made, replaced or renamed over in /dev.

Run as root, the /dev cases run in a private mount namespace with a /dev of
its own (a program that replaced /dev/stdout there would harm nothing
else); where no such namespace can be made, the names under /dev are left
out for root. Run as root, the same is also checked as an ordinary user."""

import json
import os
import shutil
import stat
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import bmpfiles  # noqa: E402
import cliruns  # noqa: E402
from oracle import Checks, Scratch  # noqa: E402

INSIDE = "--private-dev"
NOBODY = 65534
RESULT = "(直前変換後のサイズ：{kb}KB／圧縮率：100)\n"


def private_dev():
    """In a new mount namespace: a /dev of its own holding the usual links and /dev/null."""
    subprocess.run(["mount", "-t", "tmpfs", "kastelmo-test-dev", "/dev"], check=True)
    os.symlink("/proc/self/fd/1", "/dev/stdout")
    os.symlink("/proc/self/fd", "/dev/fd")
    try:
        os.mknod("/dev/null", 0o666 | stat.S_IFCHR, os.makedev(1, 3))
    except OSError:
        pass


def as_nobody():
    """The command prefix that runs a program as nobody, or None."""
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        return None
    return ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]


def main():
    inside = INSIDE in sys.argv
    program_path = os.path.abspath(sys.argv[1])
    namespaces = shutil.which("unshare") and subprocess.run(["unshare", "-m", "true"]).returncode == 0
    if os.geteuid() == 0 and not inside and namespaces:
        # The whole check again in a namespace of its own, where /dev is private.
        r = subprocess.run(["unshare", "-m", "--propagation", "private", sys.executable, os.path.abspath(__file__),
                            program_path, INSIDE])
        if r.returncode != 77:
            return r.returncode
        print("no private mount namespace here: the names under /dev are left out for root")
    dev_names = os.geteuid() != 0 or inside
    if inside:
        try:
            private_dev()
        except (OSError, subprocess.CalledProcessError):
            return 77

    checks = Checks()
    scratch = Scratch("kastelmo-devices-")
    os.chmod(scratch.folder, 0o755)  # an ordinary user reads the bitmap too
    program = cliruns.Program(program_path, cwd=scratch.folder)
    photo = scratch.write("photo.bmp", bmpfiles.bmp24(cliruns.picture(3, 96, 64)))
    os.chmod(photo, 0o644)
    want = program.run(photo, "-").stdout
    checks.expect("the JPEG on '-' is more than 1 KB", len(want) > 2048, str(len(want)))
    kb = len(want) // 1024

    # ---- links to standard output: into a pipe, or a file the shell opened ----
    mine = scratch.path("stdout-link.jpg")
    os.symlink("/proc/self/fd/1", mine)
    links = ["/proc/self/fd/1", mine] + (["/dev/stdout", "/dev/fd/1"] if dev_names else [])
    for link in links:
        before = os.readlink(link)
        r = program.run(photo, link)
        checks.expect(f"{link} into a pipe: status 0, nothing on stderr", (r.returncode, r.stderr) == (0, b""),
                      cliruns.text(r.stderr))
        checks.expect_same(f"{link} into a pipe: the bytes of '-'", r.stdout, want)
        out_path = scratch.path("shell-opened.jpg")
        with open(out_path, "wb") as out:
            r = program.run(photo, link, stdout=out)
        with open(out_path, "rb") as f:
            checks.expect_same(f"{link} into a file: the bytes of '-'", f.read(), want)
        checks.expect(f"{link} into a file: status 0", r.returncode == 0, cliruns.text(r.stderr))
        checks.expect(f"{link} stays the link it was", os.path.islink(link) and os.readlink(link) == before)
        # The JSON lines would be mixed into the JPEG: a usage error, as with '-'.
        r = program.run("--json", photo, link)
        checks.expect(f"--json with {link}: a usage error, nothing on standard output",
                      (r.returncode, r.stdout, b"would both write to it" in r.stderr) == (2, b"", True),
                      f"{r.returncode} {r.stdout[:40]!r} {cliruns.text(r.stderr)}")
    nobody = as_nobody()
    if nobody:
        for link in ["/proc/self/fd/1"] + (["/dev/stdout", "/dev/fd/1"] if dev_names else []):
            r = subprocess.run(nobody + [program_path, photo, link], capture_output=True, cwd="/")
            checks.expect_same(f"{link} as an ordinary user: the bytes of '-'", r.stdout, want)
            checks.expect(f"{link} as an ordinary user: status 0", r.returncode == 0, cliruns.text(r.stderr))

    # ---- nothing is made in /dev ----
    if dev_names:
        before = sorted(os.listdir("/dev"))
        r = program.run(photo, "/dev/kastelmo-test-nonexistent.jpg")
        checks.expect("a new name in /dev: refused with the path",
                      r.returncode == 1 and "/dev/kastelmo-test-nonexistent.jpg" in cliruns.text(r.stderr),
                      f"{r.returncode} {cliruns.text(r.stderr)}")
        checks.expect("a new name in /dev: nothing made there", sorted(os.listdir("/dev")) == before,
                      str(sorted(set(os.listdir("/dev")) - set(before))))
        if inside:
            # Only in the private /dev: a regular file and a link to one.
            with open("/dev/kastelmo-test-regular.jpg", "wb") as f:
                f.write(b"keep")
            target = scratch.write("dev-link-target.jpg", b"target")
            os.symlink(target, "/dev/kastelmo-test-link.jpg")
            before = sorted(os.listdir("/dev"))
            for name in ("/dev/kastelmo-test-regular.jpg", "/dev/kastelmo-test-link.jpg"):
                r = program.run(photo, name)
                checks.expect(f"{name}: refused", r.returncode == 1, cliruns.text(r.stderr))
            with open("/dev/kastelmo-test-regular.jpg", "rb") as f:
                checks.expect("a regular file in /dev is left as it was", f.read() == b"keep")
            checks.expect("a link in /dev is left as it was", os.path.islink("/dev/kastelmo-test-link.jpg")
                          and os.readlink("/dev/kastelmo-test-link.jpg") == target)
            with open(target, "rb") as f:
                checks.expect("the file a link in /dev names is left as it was", f.read() == b"target")
            checks.expect("no new name in /dev", sorted(os.listdir("/dev")) == before)
            # Nor as the batch writes its JPEGs.
            r = program.run("-o", "/dev", photo)
            checks.expect("a batch into /dev: refused, nothing made",
                          r.returncode == 1 and sorted(os.listdir("/dev")) == before, cliruns.text(r.stderr))

    # ---- FIFOs and devices, named or behind a link: written into, told with their bytes ----
    fifo = scratch.path("pipe.jpg")
    os.mkfifo(fifo)
    os.symlink(fifo, scratch.path("to-pipe.jpg"))
    devices = [("a FIFO", fifo), ("a link to a FIFO", scratch.path("to-pipe.jpg"))]
    if os.path.exists("/dev/null"):
        os.symlink("/dev/null", scratch.path("to-null.jpg"))
        devices += [("a character device", "/dev/null"), ("a link to a character device", scratch.path("to-null.jpg"))]
    for what, dest in devices:
        for json_form in (False, True):
            reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
            keep_open = os.open(fifo, os.O_WRONLY)  # the reader sees no end before the program's
            before = os.lstat(dest)
            r = program.run(*(["--json"] if json_form else []), photo, dest)
            os.close(keep_open)
            os.set_blocking(reader, True)
            got = b""
            while chunk := os.read(reader, 65536):
                got += chunk
            os.close(reader)
            if json_form:
                o = json.loads(r.stdout) if r.returncode == 0 else {}
                checks.expect(f"{what}: --json tells the bytes written", o.get("bytes") == len(want), cliruns.text(r.stdout))
            else:
                checks.expect(f"{what}: the result line tells the bytes written",
                              cliruns.text(r.stdout) == RESULT.format(kb=kb), cliruns.text(r.stdout + r.stderr))
            if "FIFO" in what:
                checks.expect_same(f"{what}: the reader gets the JPEG", got, want)
            after = os.lstat(dest)
            checks.expect(f"{what}: stays what it was", (after.st_mode, after.st_ino) == (before.st_mode, before.st_ino))
    # A batch writing one JPEG into a FIFO says what went into it.
    os.makedirs(scratch.path("out"))
    os.mkfifo(scratch.path("out/photo.jpg"))
    reader = os.open(scratch.path("out/photo.jpg"), os.O_RDONLY | os.O_NONBLOCK)
    r = program.run("--json", "-o", "out", photo)
    os.close(reader)
    o = json.loads(r.stdout.splitlines()[0]) if r.returncode == 0 else {}
    checks.expect("a batch into a FIFO: --json tells the bytes written", o.get("bytes") == len(want),
                  cliruns.text(r.stdout + r.stderr))
    # A link to a FIFO nobody reads is refused at once, and nothing is made.
    names = sorted(os.listdir(scratch.folder))
    r = program.run(photo, "to-pipe.jpg")
    checks.expect("a link to a FIFO without a reader: refused", r.returncode == 1, cliruns.text(r.stderr))
    checks.expect("a link to a FIFO without a reader: nothing made, the link kept",
                  sorted(os.listdir(scratch.folder)) == names and os.path.islink(scratch.path("to-pipe.jpg")))
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
