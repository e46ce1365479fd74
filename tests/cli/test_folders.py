"""kastelmo-convert with folders: the bitmaps found in a folder (names ending
in .bmp in any case), -R for the subfolders (links to folders not followed),
the JPEGs mirrored below -o DIR or beside each bitmap, collisions refused
before anything is written, an unreadable subfolder told while the rest is
converted, -u converting only what is missing or older, -p keeping the
source's times; every JPEG the single-file conversion of its bitmap."""

import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cliruns  # noqa: E402
from oracle import Checks, Scratch, read  # noqa: E402

checks = Checks()
scratch = Scratch("kastelmo-folders-")
program = cliruns.Program(sys.argv[1], cwd=scratch.folder)

# The tree: bitmaps at three levels, names in mixed case, files that are not bitmaps.
TREE = {
    "tree/a.bmp": 1,
    "tree/B.BMP": 2,
    "tree/notes.txt": None,
    "tree/photo.jpg": None,
    "tree/one/c.Bmp": 3,
    "tree/one/two/d.bmp": 4,
    "tree/one/two/readme": None,
    "tree/三/e.bmp": 5,
}


def build(root):
    """The tree below |root| (made afresh), with a link back to its top inside."""
    shutil.rmtree(scratch.path(root), ignore_errors=True)
    for name, seed in TREE.items():
        path = scratch.path(os.path.join(root, name))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(cliruns.bitmap(seed) if seed else b"not a bitmap")
    # A link loop: followed, it would never end.
    os.symlink("../..", scratch.path(os.path.join(root, "tree/one/loop")))


def files_below(folder):
    found = []
    for top, dirs, names in os.walk(scratch.path(folder)):
        found += [os.path.relpath(os.path.join(top, n), scratch.path(folder)) for n in names]
    return sorted(found)


def expect_single_bytes(what, pairs):
    for n, (source, jpeg) in enumerate(pairs):
        want = program.single(scratch.path(source), scratch.path(f"single-{n}.jpg"))
        checks.expect_same(f"{what}: {jpeg} is the conversion of {source}", read(scratch.path(jpeg)), want)


BITMAPS = [name for name, seed in TREE.items() if seed]
TOP = ["tree/B.BMP", "tree/a.bmp"]  # sorted by name, as bytes
JPEG = {"tree/a.bmp": "tree/a.jpg", "tree/B.BMP": "tree/B.jpg", "tree/one/c.Bmp": "tree/one/c.jpg",
        "tree/one/two/d.bmp": "tree/one/two/d.jpg", "tree/三/e.bmp": "tree/三/e.jpg"}

# ---- where the JPEGs go ----
CASES = [
    # (what, arguments, the bitmaps converted in order, where each one's JPEG is, relative to the scratch folder)
    ("-o DIR, the folder's own bitmaps", ["-o", "out1", "t1/tree"], [f"t1/{b}" for b in TOP],
     lambda b: "out1/" + JPEG[b[3:]]),
    ("-R -o DIR, the subfolders mirrored", ["-R", "-o", "out2", "t2/tree"],
     [f"t2/{b}" for b in TOP + ["tree/one/c.Bmp", "tree/one/two/d.bmp", "tree/三/e.bmp"]],
     lambda b: "out2/" + JPEG[b[3:]]),
    ("-R -o DIR, a trailing slash and ./", ["-R", "-o", "out3", "./t3/tree/"],
     [f"./t3/tree/{b[5:]}" for b in TOP + ["tree/one/c.Bmp", "tree/one/two/d.bmp", "tree/三/e.bmp"]],
     lambda b: "out3/" + JPEG[b[len("./t3/"):]]),
    ("a folder without -o: each JPEG beside its bitmap", ["t4/tree"], [f"t4/{b}" for b in TOP],
     lambda b: "t4/" + JPEG[b[3:]]),
    ("-R without -o: beside, in every subfolder", ["-R", "t5/tree"],
     [f"t5/{b}" for b in TOP + ["tree/one/c.Bmp", "tree/one/two/d.bmp", "tree/三/e.bmp"]],
     lambda b: "t5/" + JPEG[b[3:]]),
    ("a file and a folder named, -o DIR", ["-R", "-o", "out6", "t6/tree/one/two/d.bmp", "t6/tree/one"],
     ["t6/tree/one/two/d.bmp", "t6/tree/one/c.Bmp", "t6/tree/one/two/d.bmp"],
     None),  # d.jpg flat and one/two/d.jpg mirrored: no collision
]
for n, (what, args, converted, jpeg_of) in enumerate(CASES, 1):
    root = f"t{n}"
    build(root)
    before = files_below(root)
    r = program.run("--json", *args)
    objects = [json.loads(line) for line in cliruns.text(r.stdout).splitlines()]
    checks.expect(f"{what}: exit 0, nothing on standard error", (r.returncode, r.stderr) == (0, b""),
                  f"{r.returncode} {cliruns.text(r.stderr)!r}")
    checks.expect(f"{what}: the bitmaps converted, in order", [o["source"] for o in objects] == converted,
                  str([o["source"] for o in objects]))
    if jpeg_of is None:
        jpegs = ["out6/d.jpg", "out6/one/c.jpg", "out6/one/two/d.jpg"]
    else:
        jpegs = [jpeg_of(b) for b in converted]
    checks.expect(f"{what}: the JPEGs' paths", [os.path.normpath(o["dest"]) for o in objects] == jpegs,
                  str([o["dest"] for o in objects]))
    expect_single_bytes(what, list(zip(converted, jpegs)))
    # Nothing else written: the tree holds what it held, and the JPEGs put beside.
    written_in_tree = sorted(os.path.relpath(j, root) for j in jpegs if j.startswith(root + "/"))
    checks.expect(f"{what}: nothing else written in the tree", files_below(root) == sorted(before + written_in_tree),
                  str(files_below(root)))

# ---- collisions: nothing written, exit status 2 ----
build("c1")
with open(scratch.path("c1/tree/a.BMP"), "wb") as f:
    f.write(cliruns.bitmap(9))
for n, folder in enumerate(("c1/x/pics", "c1/y/pics")):
    os.makedirs(scratch.path(folder))
    with open(scratch.path(folder + "/p.bmp"), "wb") as f:
        f.write(cliruns.bitmap(30 + n))
COLLISIONS = [
    # (what, arguments, the two sources named in the message, the JPEG)
    ("two names differing in the suffix's case, beside", ["c1/tree"], ("c1/tree/a.BMP", "c1/tree/a.bmp"),
     "c1/tree/a.jpg"),
    ("a file named and found in its folder, beside", ["-R", "c1/tree/one/two/d.bmp", "c1/tree"],
     ("c1/tree/one/two/d.bmp", "c1/tree/one/two/d.bmp"), "c1/tree/one/two/d.jpg"),
    ("two folders of one name into one DIR", ["-o", "cout", "c1/x/pics", "c1/y/pics"],
     ("c1/x/pics/p.bmp", "c1/y/pics/p.bmp"), "cout/pics/p.jpg"),
]
for what, args, pair, jpeg in COLLISIONS:
    before = files_below("c1")
    r = program.run(*args)
    err = cliruns.text(r.stderr)
    checks.expect(f"{what}: exit status 2", r.returncode == 2, f"{r.returncode} {err!r}")
    if pair:
        checks.expect(f"{what}: the message", f"'{pair[0]}' and '{pair[1]}' would both be written to '{jpeg}'" in err,
                      repr(err))
    checks.expect(f"{what}: nothing written", files_below("c1") == before and not os.path.exists(scratch.path("cout")),
                  str(files_below("c1")))

# ---- "FILE FOLDER" reads as "into FOLDER": refused, nothing written ----
build("f1")
before = files_below("f1")
r = program.run("f1/tree/a.bmp", "f1/tree/one")
checks.expect("FILE FOLDER without -o or -R: a usage error", r.returncode == 2
              and "'f1/tree/one' is a folder: -o 'f1/tree/one' SOURCE writes the JPEG into it" in cliruns.text(r.stderr),
              f"{r.returncode} {cliruns.text(r.stderr)!r}")
checks.expect("FILE FOLDER: nothing written", files_below("f1") == before, str(files_below("f1")))
r = program.run("-o", "f1/tree/one", "f1/tree/a.bmp")
checks.expect("-o FOLDER FILE writes the JPEG into it", r.returncode == 0
              and os.path.exists(scratch.path("f1/tree/one/a.jpg")), cliruns.text(r.stderr))

# ---- an unreadable subfolder: told with the system's reason, the rest converted, exit status 1 ----
build("u1")
private = scratch.path("u1/tree/one")
os.chmod(private, 0)
as_other_user = []
if os.geteuid() == 0:
    # Root reads any folder: the run is made as nobody, in a scratch folder nobody may use.
    os.chmod(scratch.folder, 0o777)
    for top, dirs, names in os.walk(scratch.path("u1")):
        for d in dirs:
            if os.path.join(top, d) != private:
                os.chmod(os.path.join(top, d), 0o777)
    os.chmod(scratch.path("u1"), 0o777)
    as_other_user = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
r = subprocess.run([*as_other_user, program.path, "-R", "u1/tree"], cwd=scratch.folder, capture_output=True, timeout=120)
os.chmod(private, 0o755)
checks.expect("unreadable subfolder: exit status 1, told by name",
              (r.returncode, cliruns.text(r.stderr)) == (1, "kastelmo-convert: u1/tree/one: ファイル u1/tree/one は開けません. (Permission denied)\n"),
              f"{r.returncode} {cliruns.text(r.stderr)!r}")
checks.expect("unreadable subfolder: the others converted",
              all(os.path.exists(scratch.path(p)) for p in ("u1/tree/a.jpg", "u1/tree/B.jpg", "u1/tree/三/e.jpg"))
              and not os.path.exists(scratch.path("u1/tree/one/c.jpg")), str(files_below("u1")))

# ---- a folder named below one named before: said, not an error ----
build("tw")
r = program.run("-R", "-o", "tw-out", "tw/tree", "tw/tree/one")
checks.expect("a folder already read: said on standard error, exit status 0",
              (r.returncode, cliruns.text(r.stderr)) ==
              (0, "kastelmo-convert: tw/tree/one: its bitmaps are in the batch already (a folder read before)\n"),
              f"{r.returncode} {cliruns.text(r.stderr)!r}")
checks.expect("a folder already read: its bitmaps converted once, with the first folder's subfolders",
              os.path.exists(scratch.path("tw-out/tree/one/c.jpg")) and not os.path.exists(scratch.path("tw-out/one")),
              str(files_below("tw-out")))

# ---- a tree deeper than a path can name: nothing skipped in silence ----
# 45 folders of 120-character names, a bitmap at every fifth level: the paths
# of the deepest pass PATH_MAX (4096 bytes). Each bitmap is converted or
# reported, every folder that cannot be read is told with the system's
# reason, and the exit status says so.
LEVEL = "d" * 120
deep_bitmaps = []
top = os.open(scratch.folder, os.O_RDONLY | os.O_DIRECTORY)
os.mkdir("deep", dir_fd=top)
fd = os.open("deep", os.O_RDONLY | os.O_DIRECTORY, dir_fd=top)
os.close(top)
relative = "deep"
for level in range(1, 46):
    os.mkdir(LEVEL, dir_fd=fd)
    below = os.open(LEVEL, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
    os.close(fd)
    fd = below
    relative += "/" + LEVEL
    if level % 5 == 0:
        with os.fdopen(os.open("p.bmp", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd), "wb") as f:
            f.write(cliruns.bitmap(level))
        deep_bitmaps.append(relative + "/p.bmp")
os.close(fd)
r = program.run("--json", "-R", "deep")
told = {json.loads(line)["source"]: json.loads(line) for line in cliruns.text(r.stdout).splitlines()}
err = cliruns.text(r.stderr)
reachable = [b for b in deep_bitmaps if len(b) < 4096]
checks.expect("deep tree: the bitmaps a path can name converted",
              all(told.get(b, {}).get("ok") for b in reachable), f"{len(told)} reported")
unreported = [b for b in deep_bitmaps if b not in told and not any(
    b.startswith(line.split(": ")[1].split(" ")[0]) for line in err.splitlines() if ": " in line)]
checks.expect("deep tree: every other bitmap's folder told", len(reachable) < len(deep_bitmaps) and not unreported,
              f"{len(unreported)} neither converted nor told; stderr {err[:300]!r}")
checks.expect("deep tree: with the system's reason, exit status 1",
              r.returncode == 1 and "(File name too long)" in err, f"{r.returncode} {err[:300]!r}")

# ---- -u: only what is missing or older; -p: the source's times ----
build("up")


def mtimes(folder):
    return {p: os.stat(scratch.path(os.path.join(folder, p))).st_mtime_ns for p in files_below(folder)
            if p.endswith(".jpg") and not p.endswith("photo.jpg")}


r = program.run("--json", "-R", "-u", "-p", "up/tree")
first = [json.loads(line) for line in cliruns.text(r.stdout).splitlines()]
checks.expect("-u first run: everything converted", r.returncode == 0 and len(first) == 5
              and all("bytes" in o for o in first), str(first))
checks.expect("-p: each JPEG has its bitmap's modification time",
              all(os.stat(scratch.path(o["dest"])).st_mtime_ns == os.stat(scratch.path(o["source"])).st_mtime_ns
                  for o in first), "")
converted_times = mtimes("up")
r = program.run("--json", "-R", "-u", "up/tree")
second = [json.loads(line) for line in cliruns.text(r.stdout).splitlines()]
checks.expect("-u second run: nothing converted, every JPEG skipped", r.returncode == 0
              and [o.get("skipped") for o in second] == [True] * 5 and mtimes("up") == converted_times, str(second))
# A newer bitmap and a new one: just those two converted.
os.utime(scratch.path("up/tree/one/c.Bmp"), ns=(converted_times["tree/one/c.jpg"] + 10**9,) * 2)
with open(scratch.path("up/tree/one/two/new.bmp"), "wb") as f:
    f.write(cliruns.bitmap(20))
r = program.run("--json", "-R", "-u", "up/tree")
third = {json.loads(line)["source"]: json.loads(line) for line in cliruns.text(r.stdout).splitlines()}
checks.expect("-u after a change: only the newer and the new bitmap converted",
              sorted(s for s, o in third.items() if "bytes" in o) == ["up/tree/one/c.Bmp", "up/tree/one/two/new.bmp"],
              str(third))
r = program.run("-u", "-n", "up/tree")
checks.expect("-u with -n: a usage error", r.returncode == 2, cliruns.text(r.stderr))
# Without -p a JPEG is as new as its writing, with -p in single-file mode too.
os.utime(scratch.path("up/tree/a.bmp"), ns=(10**18, 10**18))
r = program.run("--preserve=timestamps", "up/tree/a.bmp", "kept.jpg")
checks.expect("--preserve=timestamps, one file", r.returncode == 0
              and os.stat(scratch.path("kept.jpg")).st_mtime_ns == 10**18, cliruns.text(r.stderr))

sys.exit(checks.finish())
