#pragma once

// Paths between the window and the core. Qt holds a path as text; the core
// opens files by the bytes the file system knows them by. Every path that
// crosses goes through these two, so the window and the core never disagree
// on which file a name means.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QUrl>
#include <optional>
#include <string>

namespace kastelmo {

// The file name the core opens for |path| as the window holds it.
inline std::string fileNameOf(const QString& path) { return QFile::encodeName(path).toStdString(); }

// |fileName| as the core holds it, for the window to show or hand to Qt.
inline QString pathText(const std::string& fileName) { return QFile::decodeName(fileName.c_str()); }

// The file name a file URL (RFC 8089) gives, for a file of this machine: no
// host or "localhost". The name is the path's bytes as the URL spells them,
// so a name that is not UTF-8 reaches its file. Nothing for a URL of another
// scheme or host, a path that is not absolute, or a NUL byte in the name
// (the file system would see the name cut there).
inline std::optional<std::string> localFileNameOf(const QUrl& url) {
  if (!url.isLocalFile()) return std::nullopt;
  if (const QString host = url.host(); !host.isEmpty() && host.compare(u"localhost", Qt::CaseInsensitive) != 0) {
    return std::nullopt;
  }
  const QByteArray name = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  if (!name.startsWith('/') || name.contains('\0')) return std::nullopt;
  return std::string(name.constData(), static_cast<std::size_t>(name.size()));
}

}  // namespace kastelmo
