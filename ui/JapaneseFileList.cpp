#include "ui/JapaneseFileList.h"

#include <QFileSystemModel>
#include <QLocale>

#include "core/Texts.h"

namespace kastelmo {

namespace {
// Qt's own locale data (not the system's), so it is there on every system.
QLocale japanese() { return QLocale(QLocale::Japanese, QLocale::Japan); }
}  // namespace

QString fileSizeText(qint64 bytes) {
  // "KB" for 1024 bytes, the unit the main window's information line uses.
  return japanese().formattedDataSize(bytes, 2, QLocale::DataSizeTraditionalFormat);
}

QString fileTimeText(const QDateTime& time) {
  if (!time.isValid()) return QString();
  return japanese().toString(time, QLocale::ShortFormat);
}

QString JapaneseFileIconProvider::type(const QFileInfo& info) const {
  if (info.isRoot()) return QString::fromUtf8(texts::kFileTypeDrive);
  if (info.isDir()) return QString::fromUtf8(texts::kFileTypeFolder);
  // The kind's name from the MIME database, in the default locale's language,
  // which the program sets to Japanese; some end in a stray space.
  return QFileIconProvider::type(info).trimmed();
}

JapaneseFileIconProvider* japaneseFileIconProvider() {
  static JapaneseFileIconProvider provider;
  return &provider;
}

JapaneseFileListModel::JapaneseFileListModel(QObject* parent) : QIdentityProxyModel(parent) {}

QVariant JapaneseFileListModel::data(const QModelIndex& index, int role) const {
  const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
  if (role != Qt::DisplayRole || !files || !index.isValid()) return QIdentityProxyModel::data(index, role);
  const QModelIndex source = mapToSource(index);
  switch (index.column()) {
    case kSizeColumn:
      return files->isDir(source) ? QString() : fileSizeText(files->size(source));
    case kTypeColumn:
      // The model keeps each entry's type from when it was read; entries read
      // before the dialog set the provider would still say "Folder".
      if (files->isDir(source)) return japaneseFileIconProvider()->type(files->fileInfo(source));
      break;
    case kDateColumn:
      return fileTimeText(files->lastModified(source));
    default:
      break;
  }
  return QIdentityProxyModel::data(index, role);
}

}  // namespace kastelmo
