#!/usr/bin/env python3
"""Fails when a source file includes a layer above or beside its own, or Qt below ui/.

The layers, lowest first: base < picture < jpeg < core < cli, ui < app. A file
may include its own layer and the layers below it ("core/Texts.h"); the
generated version record ("resources/Version.h") from core up; Qt only in ui/,
app/ and their tests. Tests and tools follow the layer they test, and may use
tests/support and headers beside them.

The command line is a front end over the core's batch model: it reaches the
core only through cli/CoreCalls.h, which includes only the core headers in
CLI_CORE_HEADERS, and never picture/ or jpeg/ (base/'s error kinds it may).

    check_layers.py SOURCE_ROOT
"""

import pathlib
import re
import sys

BELOW = {
    "base": set(),
    "picture": {"base"},
    "jpeg": {"base", "picture"},
    "core": {"base", "picture", "jpeg", "resources"},
    "cli": {"base", "core", "resources"},
    "ui": {"base", "picture", "jpeg", "core", "resources"},
    "app": {"base", "picture", "jpeg", "core", "resources", "ui"},
}
QT_LAYERS = {"ui", "app"}
# The one cli/ file that includes core/, and what it may include from there.
CLI_FACADE = "cli/CoreCalls.h"
CLI_CORE_HEADERS = {
    "core/BatchJobs.h", "core/BatchNaming.h", "core/BatchRunner.h", "core/BatchSources.h", "core/Conversion.h",
    "core/Reduction.h", "core/Texts.h",
}
# Folders outside the layers and the layer whose rules they follow.
FOLLOWS = {"fuzz": "jpeg", "tests/tools": "picture"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
QT_HEADER = re.compile(r"^Q[A-Za-z]*$|^Qt[A-Za-z]*/")


def layer_of(relative: pathlib.PurePosixPath):
    parts = relative.parts
    if parts[0] == "tests" and len(parts) > 2:
        if parts[1] in BELOW:
            return parts[1], True
        follows = FOLLOWS.get("/".join(parts[:2]))
        return follows, True
    if parts[0] in BELOW:
        return parts[0], False
    return FOLLOWS.get(parts[0]), False


def problems(root: pathlib.Path):
    for path in sorted(root.rglob("*")):
        if path.suffix not in {".h", ".cpp"} or any(p.startswith("build") for p in path.relative_to(root).parts):
            continue
        relative = pathlib.PurePosixPath(path.relative_to(root).as_posix())
        layer, is_test = layer_of(relative)
        if layer is None:
            continue
        allowed = BELOW[layer] | {layer}
        for match in INCLUDE.finditer(path.read_text(encoding="utf-8")):
            bracket, name = match.groups()
            line = path.read_text(encoding="utf-8").count("\n", 0, match.start()) + 1
            where = f"{relative}:{line}: {name}"
            if bracket == "<":
                if QT_HEADER.match(name) and layer not in QT_LAYERS:
                    yield f"{where}: Qt below ui/"
                continue
            if (path.parent / name).exists() and "/" not in name:
                continue  # a header beside the file
            if name == path.stem + ".moc":
                continue  # moc's output for the file's own QObject classes
            top = name.split("/")[0]
            if is_test and top == "support":
                continue
            if top == "resources" and name != "resources/Version.h":
                yield f"{where}: only the version record is included from resources/"
            elif top not in allowed:
                yield f"{where}: {layer}/ may not include {top}/ (it may include {', '.join(sorted(allowed))})"
            elif layer == "cli" and top == "core":
                yield from cli_core_problem(where, str(relative), name)


def cli_core_problem(where, relative, name):
    """A cli/ file's include of core/: only the facade, and only the listed headers."""
    if relative != CLI_FACADE:
        yield f"{where}: cli/ reaches the core only through {CLI_FACADE}"
    elif name not in CLI_CORE_HEADERS:
        yield f"{where}: {CLI_FACADE} includes only {', '.join(sorted(CLI_CORE_HEADERS))}"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    found = list(problems(root))
    for problem in found:
        print(problem)
    if not found:
        print("every include keeps to its layer")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
