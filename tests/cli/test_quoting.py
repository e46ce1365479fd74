"""File names in what kastelmo-convert prints: quoted as GNU ls
--quoting-style=shell-escape quotes them, on standard output ("SOURCE -> DEST",
--info) and on standard error (failures), so that no name forges a line or
colours the terminal, and each quoted name given back to a shell is the file's
name; --json keeps the names as they are."""

import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cliruns  # noqa: E402
from oracle import Checks, Scratch  # noqa: E402

checks = Checks()
scratch = Scratch("kastelmo-quoting-")
program = cliruns.Program(sys.argv[1], cwd=scratch.folder)
NAME = "kastelmo-convert"

NAMES = [
    # (the name's bytes, as printed)
    (b"plain.bmp", "plain.bmp"),
    ("日本語.bmp".encode(), "日本語.bmp"),
    (b"a-b_c,d+e%f@g:h.bmp", "a-b_c,d+e%f@g:h.bmp"),
    (b"my scan.bmp", "'my scan.bmp'"),
    (b"it's.bmp", "\"it's.bmp\""),
    (b"it's $HOME.bmp", "'it'\\''s $HOME.bmp'"),
    (b"a\nb.bmp", "'a'$'\\n''b.bmp'"),
    (b"\nlead.bmp", "''$'\\n''lead.bmp'"),
    (b"tab\t.bmp", "'tab'$'\\t''.bmp'"),
    (b"red\x1b[31m.bmp", "'red'$'\\033''[31m.bmp'"),
    (b"bell\x07\x7f.bmp", "'bell'$'\\a\\177''.bmp'"),
    (b"a -> b.bmp", "'a -> b.bmp'"),
    (b"#hash.bmp", "'#hash.bmp'"),
    (b"mid#hash.bmp", "mid#hash.bmp"),
    (b"star*.bmp", "'star*.bmp'"),
    (b"back\\slash.bmp", "'back\\slash.bmp'"),
    (b"bad\xff.bmp", "'bad'$'\\377''.bmp'"),
    (b"c1\xc2\x85.bmp", "'c1'$'\\302\\205''.bmp'"),
    # GNU ls prints this one as '''it'\''s'$'\n''.bmp' (an empty '' first): the same name.
    (b"it's\n.bmp", "'it'\\''s'$'\\n''.bmp'"),
]

# What ls makes of each name, where ls is at hand (a UTF-8 locale, as the names' texts are).
ls_env = dict(os.environ, LC_ALL="C.UTF-8")
os.mkdir(scratch.path("ls"))


def ls_quoted(name):
    path = os.path.join(scratch.path("ls").encode(), name)
    with open(path, "wb"):
        pass
    r = subprocess.run(["ls", "--quoting-style=shell-escape", scratch.path("ls")], capture_output=True, env=ls_env)
    os.remove(path)
    return r.stdout.decode("utf-8").rstrip("\n") if r.returncode == 0 else None


def shell_reads(quoted):
    """The bytes bash makes of |quoted| as a word."""
    return subprocess.run(["bash", "-c", "printf %s " + quoted], capture_output=True).stdout


def shell_words(line):
    """The words bash makes of |line|."""
    r = subprocess.run(["bash", "-c", "printf '%s\\0' " + line], capture_output=True)
    return r.stdout.split(b"\0")[:-1] if r.returncode == 0 else None


def arrow_readings(line):
    """Each way of reading |line| as "SOURCE -> DEST", two shell words around
    the arrow: one, when the names are quoted."""
    readings = []
    at = line.find(" -> ")
    while at >= 0:
        left, right = shell_words(line[:at]), shell_words(line[at + 4:])
        if left is not None and right is not None and len(left) == 1 and len(right) == 1:
            readings.append((left[0], right[0]))
        at = line.find(" -> ", at + 1)
    return readings


for name, printed in NAMES:
    checks.expect(f"{printed}: bash reads back the name", shell_reads(printed) == name, repr(shell_reads(printed)))
    seen = ls_quoted(name)
    if seen is not None and name != b"it's\n.bmp":
        checks.expect(f"{printed}: as ls quotes it", seen == printed, f"ls: {seen}")


def q(name):
    """The name as printed, from the table."""
    return dict(NAMES)[name]


# ---- standard output: each batch line, names on both sides ----
os.mkdir(scratch.path("in"))
os.mkdir(scratch.path("out"))
bitmap = cliruns.bitmap(1)
for name, _ in NAMES:
    with open(os.path.join(scratch.path("in").encode(), name), "wb") as f:
        f.write(bitmap)
for name, printed in NAMES:
    source = b"in/" + name
    dest = b"out/" + name[:-4] + b".jpg"
    r = subprocess.run([program.path, "-o", "out", source], capture_output=True, cwd=scratch.folder, timeout=120)
    out = r.stdout.decode("utf-8", errors="replace")
    # The whole path is quoted as one name: "in/NAME" as ls -d would show it.
    words = out.split(" (直前変換後")[0] if r.returncode == 0 else ""
    checks.expect(f"{printed}: one line on standard output", r.returncode == 0 and out.count("\n") == 1
                  and "\x1b" not in out, repr(out))
    checks.expect(f"{printed}: SOURCE -> DEST as the shell gives them back",
                  arrow_readings(words) == [(source, dest)], repr(words))

# The quoting of a path is that of the name, for a plain folder before it.
r = subprocess.run([program.path, "-o", "out", b"in/a\nb.bmp"], capture_output=True, cwd=scratch.folder, timeout=120)
checks.expect("a path quoted whole", cliruns.text(r.stdout).startswith("'in/a'$'\\n''b.bmp' -> 'out/a'$'\\n''b.jpg' ("),
              cliruns.text(r.stdout))

# ---- standard error: a failure names the file quoted, in the message too ----
shutil.copy(scratch.path("in/plain.bmp"), scratch.path("keep.bmp"))
for name, printed in NAMES:
    with open(os.path.join(scratch.folder.encode(), name), "wb") as f:
        f.write(b"not a bitmap at all")
    r = subprocess.run([program.path, name, "x.jpg"], capture_output=True, cwd=scratch.folder, timeout=120)
    checks.expect(f"{printed}: the failure's line", (r.returncode, cliruns.text(r.stderr)) ==
                  (1, f"{NAME}: {printed}: ビットマップイメージが不正です. (the file starts with bytes 6E 6F, not \"BM\")\n"),
                  repr(cliruns.text(r.stderr)))
    r = subprocess.run([program.path, "keep.bmp", b"nodir/" + name], capture_output=True, cwd=scratch.folder,
                       timeout=120)
    err = cliruns.text(r.stderr)
    checks.expect(f"{printed}: a DEST that cannot be created", r.returncode == 1 and err.count("\n") == 1
                  and "\x1b" not in err and err.endswith(" を作成できません. (No such file or directory)\n"), repr(err))
    file_shown = err[len(NAME) + 2:].split(": ファイル ")[0]
    in_message = err.split(": ファイル ")[1].split(" を作成できません")[0] if ": ファイル " in err else ""
    checks.expect(f"{printed}: the DEST read back, before and in the message",
                  shell_reads(file_shown) == b"nodir/" + name and shell_reads(in_message) == b"nodir/" + name,
                  repr(err))

# ---- --info with several names: each line's name quoted ----
r = subprocess.run([program.path, "--info", b"in/plain.bmp", b"in/red\x1b[31m.bmp"], capture_output=True,
                   cwd=scratch.folder, timeout=120)
lines = cliruns.text(r.stdout).splitlines()
checks.expect("--info names quoted", r.returncode == 0 and [line.split(": ")[0] for line in lines] ==
              ["in/plain.bmp", "'in/red'$'\\033''[31m.bmp'"], repr(lines))

# ---- refusals name the files quoted inside their sentence ----
os.mkdir(scratch.path("coll"))
for name in (b"a b.bmp", b"a b.jpg"):
    with open(scratch.path("coll/" + name.decode()), "wb") as f:
        f.write(bitmap)
r = program.run("-o", "coll", "coll/a b.bmp", "coll/a b.jpg")
checks.expect("a source as DEST: names quoted", cliruns.text(r.stderr).startswith(
    f"{NAME}: 'coll/a b.bmp': its JPEG 'coll/a b.jpg' would replace one of the sources\n"), cliruns.text(r.stderr))

# ---- --json: the names as they are ----
r = subprocess.run([program.path, "--json", "-o", "out", b"in/a\nb.bmp"], capture_output=True, cwd=scratch.folder,
                   timeout=120)
got = json.loads(r.stdout)
checks.expect("--json keeps the name", (got["source"], got["dest"]) == ("in/a\nb.bmp", "out/a\nb.jpg"), str(got))
r = subprocess.run([program.path, "--json", "keep.bmp", b"nodir/a b.jpg"], capture_output=True, cwd=scratch.folder,
                   timeout=120)
got = json.loads(r.stdout)
checks.expect("--json keeps the name in the message", got["error"] == "ファイル nodir/a b.jpg を作成できません.",
              str(got))

sys.exit(checks.finish())
