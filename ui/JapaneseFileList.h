#pragma once

// The file dialogs' list in Japanese whatever the locale. Qt's file model
// writes sizes and dates in the system locale's way ("70.31 KiB",
// "14 Dec 2024 07:02:31" under LANG=C) and calls a folder "Folder", as
// Qt's Japanese translation leaves that word out. The program does not
// switch the C library to a Japanese locale (the system may not have one,
// and a wrong one garbles the window titles); instead the list's texts are
// made here with Qt's own Japanese locale data:
//
//   size  "1,023 バイト", "70.31 KB", "1.03 MB" (1 KB = 1024 bytes, as the
//         main window's information line counts); empty for a folder
//   type  "ファイル フォルダ" for a folder, "ドライブ" for the root, else the
//         file kind's Japanese name ("Windows BMP 画像")
//   date  "2024/12/14 7:02"

#include <QDateTime>
#include <QFileIconProvider>
#include <QIdentityProxyModel>
#include <QString>

namespace kastelmo {

// The list's columns, in the order of Qt's file model.
enum FileListColumn { kNameColumn = 0, kSizeColumn = 1, kTypeColumn = 2, kDateColumn = 3 };

// A file's size as the list shows it.
QString fileSizeText(qint64 bytes);
// A modification time as the list shows it; empty when unknown.
QString fileTimeText(const QDateTime& time);

// Names each entry's type for the file model. The model asks from its
// gathering thread: type() only reads.
class JapaneseFileIconProvider : public QFileIconProvider {
 public:
  QString type(const QFileInfo& info) const override;
};

// The provider the dialogs share. It lives as long as the program, so that
// a file model's gathering thread never outlives it.
JapaneseFileIconProvider* japaneseFileIconProvider();

// Put between a QFileSystemModel and the dialog's views: the size and date
// columns written as above, and the type of a folder named by the shared
// provider (also for entries the model read before it had that provider).
// Everything else, sorting included, is the file model's own.
class JapaneseFileListModel : public QIdentityProxyModel {
  Q_OBJECT

 public:
  explicit JapaneseFileListModel(QObject* parent = nullptr);

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

}  // namespace kastelmo
