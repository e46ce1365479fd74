"""The layering check itself: each kind of include it must refuse is refused,
and each it must let through passes. Every case is one file with one include
in a tree of its own."""

import os
import pathlib
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import check_layers  # noqa: E402
from oracle import Checks  # noqa: E402

CASES = [
    # (file, include line, the words of the problem; None when it keeps to its layer)
    ("cli/SourceList.cpp", '#include "picture/BmpReader.h"', "cli/ may not include picture/"),
    ("cli/Jobs.cpp", '#include "jpeg/FileWriter.h"', "cli/ may not include jpeg/"),
    ("cli/CoreCalls.h", '#include "picture/DepthCategory.h"', "cli/ may not include picture/"),
    ("cli/Jobs.cpp", '#include "core/Texts.h"', "only through cli/CoreCalls.h"),
    ("cli/main.cpp", '#include "core/BatchRunner.h"', "only through cli/CoreCalls.h"),
    ("cli/CoreCalls.h", '#include "core/MainWindowController.h"', "cli/CoreCalls.h includes only"),
    ("cli/CoreCalls.h", '#include "core/BatchJobs.h"', None),
    ("cli/CoreCalls.h", '#include "core/Texts.h"', None),
    ("cli/main.cpp", '#include "cli/CoreCalls.h"', None),
    ("cli/main.cpp", '#include "base/Errors.h"', None),
    ("cli/CommandLine.cpp", '#include "resources/Version.h"', None),
    ("cli/Report.cpp", "#include <QString>", "Qt below ui/"),
    ("core/Conversion.cpp", '#include "cli/Jobs.h"', "core/ may not include cli/"),
    ("core/Conversion.cpp", '#include "ui/MainWindow.h"', "core/ may not include ui/"),
    ("core/Conversion.cpp", "#include <QFile>", "Qt below ui/"),
    ("core/Conversion.cpp", '#include "jpeg/JpegEncoder.h"', None),
    ("picture/Picture.cpp", '#include "jpeg/ByteSink.h"', "picture/ may not include jpeg/"),
    ("jpeg/FileWriter.cpp", '#include "resources/Version.h"', "jpeg/ may not include resources/"),
    ("ui/MainWindow.cpp", "#include <QWidget>", None),
    ("ui/MainWindow.cpp", '#include "cli/Jobs.h"', "ui/ may not include cli/"),
    ("app/main.cpp", '#include "ui/MainWindow.h"', None),
    ("tests/core/TextsTest.cpp", '#include "support/BmpBuilder.h"', None),
    ("tests/picture/PictureTest.cpp", '#include "core/Texts.h"', "picture/ may not include core/"),
]

checks = Checks()
for relative, include, problem in CASES:
    with tempfile.TemporaryDirectory() as root:
        path = pathlib.Path(root, relative)
        path.parent.mkdir(parents=True)
        path.write_text(include + "\n", encoding="utf-8")
        found = list(check_layers.problems(pathlib.Path(root)))
        what = f"{relative}: {include}"
        if problem is None:
            checks.expect(f"{what} passes", found == [], "; ".join(found))
        else:
            checks.expect(f"{what} is refused", len(found) == 1 and problem in found[0], "; ".join(found) or "passed")

sys.exit(checks.finish())
