#pragma once

// Paths between the window and the core. Qt holds a path as text; the core
// opens files by the bytes the file system knows them by. Every path that
// crosses goes through these two, so the window and the core never disagree
// on which file a name means.

#include <QFile>
#include <QString>
#include <string>

namespace kastelmo {

// The file name the core opens for |path| as the window holds it.
inline std::string fileNameOf(const QString& path) { return QFile::encodeName(path).toStdString(); }

// |fileName| as the core holds it, for the window to show or hand to Qt.
inline QString pathText(const std::string& fileName) { return QFile::decodeName(fileName.c_str()); }

}  // namespace kastelmo
