"""kastelmo-convert -o DIR: the JPEG's name for each source, the folder made,
collisions refused before anything is written, --no-clobber, a bad source
among good ones, the lines and JSON objects per source in the order given,
--files-from with both separators, and every JPEG byte for byte the
single-file conversion of its source, whatever the number of jobs."""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cliruns  # noqa: E402
from oracle import Checks, Scratch, read  # noqa: E402

checks = Checks()
scratch = Scratch("kastelmo-batch-")
program = cliruns.Program(sys.argv[1], cwd=scratch.folder)
RESULT = "(直前変換後のサイズ：{kb}KB／圧縮率：{q})"


def listing(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else None


def make(path, seed, bits=24):
    os.makedirs(os.path.dirname(scratch.path(path)) or scratch.folder, exist_ok=True)
    return scratch.write(path, cliruns.bitmap(seed, bits))


def expect_single_bytes(what, pairs, *options):
    """Each (source, JPEG) pair: the JPEG equals the single-file conversion of the source."""
    for n, (source, jpeg) in enumerate(pairs):
        want = program.single(scratch.path(source), scratch.path(f"single-{n}.jpg"), *options)
        checks.expect_same(f"{what}: {jpeg} is the single-file conversion of {source}", read(scratch.path(jpeg)), want)


# ---- the JPEG's name, the folder made ----
NAMES = [
    # (source, bits, the JPEG's name in DIR)
    ("a.bmp", 24, "a.jpg"),
    ("b.BMP", 32, "b.jpg"),
    ("c.Bmp", 8, "c.jpg"),  # .bmp in any case is replaced
    ("noext", 24, "noext.jpg"),
    ("d.bmp.bmp", 24, "d.bmp.jpg"),  # only the last suffix
    ("e.jpeg", 8, "e.jpeg.jpg"),
    ("sub/deeper/f.bmp", 32, "f.jpg"),  # the folders of the source are not kept
    ("with space.bmp", 24, "with space.jpg"),
    ("日本語.bmp", 24, "日本語.jpg"),
    (".bmp", 24, ".jpg"),
]
for n, (source, bits, _) in enumerate(NAMES):
    make(source, n, bits)
r = program.run("-o", "made/two/levels", *[s for s, _, _ in NAMES])
checks.expect("naming: converts", (r.returncode, r.stderr) == (0, b""), cliruns.text(r.stderr))
checks.expect("naming: the folder made, holding exactly the JPEGs", listing(scratch.path("made/two/levels")) ==
              sorted(name for _, _, name in NAMES), str(listing(scratch.path("made/two/levels"))))
expect_single_bytes("naming", [(s, "made/two/levels/" + name) for s, _, name in NAMES])
# One line per file on standard output, in the order given, naming it (a
# name with a space quoted, as ls quotes it).
shown = (lambda path: f"'{path}'" if " " in path else path)
want = "".join(f"{shown(s)} -> {shown('made/two/levels/' + name)} "
               f"{RESULT.format(kb=os.path.getsize(scratch.path('made/two/levels/' + name)) // 1024, q=100)}\n"
               for s, _, name in NAMES)
checks.expect("naming: the lines", cliruns.text(r.stdout) == want, f"{cliruns.text(r.stdout)!r}\nwant {want!r}")
# A folder named with a trailing slash joins without a doubled one.
r = program.run("-o", "slash/", "a.bmp")
checks.expect("DIR/ names the JPEG DIR/a.jpg", "-> slash/a.jpg " in cliruns.text(r.stdout), cliruns.text(r.stdout))

# ---- collisions: exit status 2, both named, nothing written, no folder made ----
COLLISIONS = [
    # (sources, (first, second, JPEG) named in the message)
    (["a.bmp", "sub/a.bmp"], ("a.bmp", "sub/a.bmp", "coll/a.jpg")),
    (["a.bmp", "b.BMP", "a.BMP"], ("a.bmp", "a.BMP", "coll/a.jpg")),
    (["noext", "noext.bmp"], ("noext", "noext.bmp", "coll/noext.jpg")),
    (["b.BMP", "a.bmp", "a.bmp"], ("a.bmp", "a.bmp", "coll/a.jpg")),
]
make("sub/a.bmp", 40)
make("a.BMP", 41)
make("noext.bmp", 42)
for sources, (first, second, jpeg) in COLLISIONS:
    r = program.run("-o", "coll", *sources)
    err = cliruns.text(r.stderr)
    checks.expect(f"collision {sources}", r.returncode == 2 and r.stdout == b"" and
                  f"'{first}' and '{second}' would both be written to '{jpeg}'" in err, f"{r.returncode} {err!r}")
    checks.expect(f"collision {sources}: nothing made", not os.path.exists(scratch.path("coll")))

# ---- --no-clobber, and replacing ----
os.mkdir(scratch.path("keep"))
scratch.write("keep/a.jpg", b"an older JPEG")
r = program.run("-n", "--json", "-o", "keep", "a.bmp", "noext")
objects = [json.loads(line) for line in cliruns.text(r.stdout).splitlines()]
checks.expect("--no-clobber: exit status 0", (r.returncode, r.stderr) == (0, b""), cliruns.text(r.stderr))
checks.expect("--no-clobber: the existing JPEG kept", read(scratch.path("keep/a.jpg")) == b"an older JPEG")
checks.expect("--no-clobber: reported skipped", objects[0] == {"source": "a.bmp", "dest": "keep/a.jpg", "ok": True,
                                                                "skipped": True}, str(objects))
expect_single_bytes("--no-clobber", [("noext", "keep/noext.jpg")])
r = program.run("-o", "keep", "a.bmp")
checks.expect("without --no-clobber the JPEG is replaced", r.returncode == 0, cliruns.text(r.stderr))
expect_single_bytes("replaced", [("a.bmp", "keep/a.jpg")])

# ---- a bad source among good ones; the JSON objects; any number of jobs ----
bad = scratch.write("bad.bmp", b"BM" + bytes(60))
scratch.write("short.bmp", b"BM" + bytes(11))
MIXED = [
    # (source, its JPEG's name, None for a good one, else (error kind, message, detail or None, system's reason or None))
    ("a.bmp", "a.jpg", None),
    ("bad.bmp", "bad.jpg", ("EInvalidGraphic", "ビットマップイメージが不正です.",
                         "info header size 0 is neither 12 nor 40 or more", None)),
    ("b.BMP", "b.jpg", None),
    ("missing.bmp", "missing.jpg", ("EFOpenError", "ファイル missing.bmp は開けません.", None, "No such file or directory")),
    ("short.bmp", "short.jpg", ("EReadError", "ストリームからの読み込みエラー.",
                           "the file ends after 13 bytes, inside the file header, which needs 14", None)),
    ("c.Bmp", "c.jpg", None),
]
sources = [s for s, _, _ in MIXED]
want_err = "".join(f"kastelmo-convert: {s}: {fault[1]}" + "".join(f" ({why})" for why in fault[2:] if why) + "\n"
                   for s, _, fault in MIXED if fault)
runs = {}
for jobs in ("1", "3", "16"):
    out = f"mixed{jobs}"
    r = program.run("--json", "-q", "80", "-r", "16", "-j", jobs, "-o", out, *sources)
    runs[jobs] = r.stdout
    checks.expect(f"-j {jobs}: exit status 1, each failure on standard error in order",
                  (r.returncode, cliruns.text(r.stderr)) == (1, want_err), f"{r.returncode} {cliruns.text(r.stderr)!r}")
    objects = [json.loads(line) for line in cliruns.text(r.stdout).splitlines()]
    checks.expect(f"-j {jobs}: one object per source, in order", [o.get("source") for o in objects] == sources,
                  str(objects))
    for o, (source, jpeg, fault) in zip(objects, MIXED):
        dest = f"{out}/{jpeg}"
        if fault:
            want = {"source": source, "dest": dest, "ok": False, "error": fault[1], "kind": fault[0],
                    **({"detail": fault[2]} if fault[2] else {}), **({"reason": fault[3]} if fault[3] else {})}
            checks.expect(f"-j {jobs}: {source} object", o == want, f"{o} want {want}")
            checks.expect(f"-j {jobs}: no JPEG for {source}", not os.path.exists(scratch.path(dest)))
        else:
            keys = ["source", "dest", "ok", "bytes", "quality", "reduction", "grayscale", "seconds"]
            checks.expect(f"-j {jobs}: {source} object", list(o) == keys and o["dest"] == dest and o["ok"] is True
                          and o["bytes"] == os.path.getsize(scratch.path(dest)) and o["quality"] == 80
                          and o["reduction"] == "16" and o["grayscale"] is False
                          and isinstance(o["seconds"], (int, float)) and 0 <= o["seconds"] < 60, str(o))
    expect_single_bytes(f"-j {jobs}", [(s, f"{out}/{jpeg}") for s, jpeg, fault in MIXED if not fault],
                        "-q", "80", "-r", "16")
strip = [[{k: v for k, v in json.loads(line).items() if k not in ("dest", "seconds")}
          for line in cliruns.text(out).splitlines()] for out in runs.values()]
checks.expect("the same objects whatever the number of jobs", strip[0] == strip[1] == strip[2], str(strip))

# Grayscale in batch mode follows each source, as the window's coupling does.
r = program.run("-g", "-o", "gray", "a.bmp", "c.Bmp", "b.BMP")
checks.expect("grayscale batch converts", r.returncode == 0, cliruns.text(r.stderr))
expect_single_bytes("grayscale", [("a.bmp", "gray/a.jpg"), ("c.Bmp", "gray/c.jpg"), ("b.BMP", "gray/b.jpg")], "-g")

# ---- --files-from: lines, NUL-separated names, standard input ----
make("odd\nname.bmp", 50)
LISTS = [
    # (what, flags, the list's bytes, from standard input, the JPEGs made)
    ("lines", [], b"a.bmp\nsub/deeper/f.bmp\n\nwith space.bmp", False, ["a.jpg", "f.jpg", "with space.jpg"]),
    ("lines from stdin", [], b"a.bmp\nnoext\n", True, ["a.jpg", "noext.jpg"]),
    ("NUL", ["-0"], b"odd\nname.bmp\0with space.bmp\0", False, ["odd\nname.jpg", "with space.jpg"]),
    ("NUL from stdin", ["-0"], b"a.bmp\0odd\nname.bmp\0", True, ["a.jpg", "odd\nname.jpg"]),
    ("empty", [], b"", True, None),
]
for n, (what, flags, data, stdin, made) in enumerate(LISTS):
    out = f"list{n}"
    listed = "-" if stdin else scratch.write(f"list{n}.txt", data)
    r = program.run(*flags, "--files-from", listed, "-o", out, input=data if stdin else b"")
    checks.expect(f"--files-from {what}", (r.returncode, r.stderr) == (0, b""), cliruns.text(r.stderr))
    checks.expect(f"--files-from {what}: the JPEGs", listing(scratch.path(out)) == (sorted(made) if made else None),
                  str(listing(scratch.path(out))))
    if made:
        names = [name for name in data.split(b"\0" if flags else b"\n") if name]
        expect_single_bytes(f"--files-from {what}", [(name.decode(), f"{out}/{jpeg}")
                                                    for name, jpeg in zip(names, made)])
# Sources on the command line come first, then the list's.
r = program.run("--json", "--files-from", "-", "-o", "both", "b.BMP", input=b"a.bmp\n")
checks.expect("operands and a list", [json.loads(line)["source"] for line in cliruns.text(r.stdout).splitlines()] ==
              ["b.BMP", "a.bmp"], cliruns.text(r.stdout))
r = program.run("--files-from", "no such list", "-o", "nolist")
checks.expect("a list that cannot be opened", r.returncode == 1 and "no such list" in cliruns.text(r.stderr) and
              not os.path.exists(scratch.path("nolist")), f"{r.returncode} {cliruns.text(r.stderr)!r}")

# ---- the folder cannot be made: told alike for names given and a list read as it comes ----
scratch.write("afile", b"")
for what, args, given in (("names given", ["a.bmp"], None), ("a list", ["--files-from", "-"], b"a.bmp\n")):
    r = program.run("-o", "afile/out", *args, input=given)
    checks.expect(f"a folder that cannot be made, {what}", (r.returncode, cliruns.text(r.stderr)) ==
                  (1, "kastelmo-convert: afile/out: ファイル afile/out を作成できません. (Not a directory)\n"),
                  f"{r.returncode} {r.stderr!r}")

# ---- a JPEG that would replace a source of the batch ----
os.mkdir(scratch.path("linked"))
os.link(scratch.path("noext"), scratch.path("linked/a.jpg"))
os.symlink("../b.BMP", scratch.path("linked/b.jpg"))
before = {s: read(scratch.path(s)) for s in ("noext", "b.BMP")}
r = program.run("-o", "linked", "a.bmp", "b.BMP", "noext", "c.Bmp")
checks.expect("a JPEG that is a source: refused, the others converted",
              (r.returncode, cliruns.text(r.stderr)) ==
              (1, "kastelmo-convert: a.bmp: its JPEG 'linked/a.jpg' would replace one of the sources, 'noext'\n"
                  "kastelmo-convert: b.BMP: 'b.BMP' and 'linked/b.jpg' are the same file\n"), f"{r.returncode} {r.stderr!r}")
checks.expect("the sources untouched", all(read(scratch.path(s)) == data for s, data in before.items()))
expect_single_bytes("beside refused ones", [("noext", "linked/noext.jpg"), ("c.Bmp", "linked/c.jpg")])

sys.exit(checks.finish())
