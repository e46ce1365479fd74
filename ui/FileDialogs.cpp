#include "ui/FileDialogs.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileSystemModel>
#include <QFontInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTreeView>
#include <algorithm>

#include "core/Texts.h"
#include "ui/Application.h"
#include "ui/JapaneseFileList.h"
#include "ui/PreviewPane.h"

namespace kastelmo {

namespace {
// Qt's names for two children of its widget-based file dialog.
const char* const kFileNameEdit = "fileNameEdit";
const char* const kFileTypeCombo = "fileTypeCombo";
const char* const kListView = "listView";
const char* const kTreeView = "treeView";
}  // namespace

namespace {
// Qt's own strings in Japanese before the dialog makes its controls.
QWidget* withTranslation(QWidget* owner) {
  installQtTranslation();
  return owner;
}
}  // namespace

FileDialog::FileDialog(QWidget* owner, AcceptMode mode, const QString& filterText, const QString& patterns)
    : QFileDialog(withTranslation(owner)) {
  // Qt's own dialog, the same on every desktop, so that it can be extended and tested.
  setOption(DontUseNativeDialog);
  setAcceptMode(mode);
  setFileMode(AnyFile);  // a name that does not exist is taken as it is
  setOption(DontConfirmOverwrite);
  setDefaultSuffix(QString());
  // Qt separates a filter's patterns with spaces; the type box shows the
  // filter as written, whatever separator it uses.
  setNameFilter(filterText.left(filterText.lastIndexOf(u'(')) + u'(' + patterns + u')');
  if (auto* types = findChild<QComboBox*>(kFileTypeCombo)) types->setItemText(0, filterText);
  // Sizes, types and dates in Japanese whatever the locale.
  setIconProvider(japaneseFileIconProvider());
  setProxyModel(new JapaneseFileListModel(this));
  fitToFont();
}

void FileDialog::fitToFont() {
  // After the proxy model: a view's new model resets its header.
  if (QTreeView* details = detailView()) {
    QHeaderView* header = details->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(kNameColumn, QHeaderView::Stretch);
    for (const int column : {kSizeColumn, kTypeColumn, kDateColumn}) {
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
  }
  const int textHeight = std::max(1, QFontInfo(font()).pixelSize());
  resizeWithinScreen(QSize(kDesignSize.width() * textHeight / kDesignTextHeight,
                           kDesignSize.height() * textHeight / kDesignTextHeight));
}

void FileDialog::resizeWithinScreen(QSize size) {
  const QWidget* owner = parentWidget();
  QScreen* screen = owner ? owner->screen() : this->screen();
  // Room for the title bar and borders too, as large as the owner's.
  const QSize decoration = owner ? owner->frameGeometry().size() - owner->size() : QSize();
  if (screen) size = size.boundedTo(screen->availableGeometry().size() - decoration);
  resize(size.expandedTo(minimumSizeHint()));
}

bool FileDialog::execute() {
  if (!fileName_.isEmpty()) selectFile(fileName_);
  // The name field shows the whole remembered path (selectFile would leave only its last part).
  if (auto* edit = findChild<QLineEdit*>(kFileNameEdit)) edit->setText(fileName_);
  if (exec() != Accepted) return false;
  const QStringList files = selectedFiles();
  if (!files.isEmpty()) fileName_ = files.first();
  return true;
}

void FileDialog::done(int result) {
  // A name typed and confirmed with Return can close the dialog while the
  // name field's completion list is still open; left open, that list would
  // swallow the next click in the main window.
  if (auto* edit = findChild<QLineEdit*>(kFileNameEdit)) {
    if (QCompleter* completer = edit->completer(); completer && completer->popup()) completer->popup()->hide();
  }
  QFileDialog::done(result);
}

void FileDialog::showEvent(QShowEvent* event) {
  QFileDialog::showEvent(event);
  if (event->spontaneous()) return;
  // Horizontally centred on the main window's screen, one third of the free
  // height above the dialog and two thirds below.
  QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QSize outer = frameGeometry().size().expandedTo(size());
  move(area.x() + std::max(0, (area.width() - outer.width()) / 2),
       area.y() + std::max(0, (area.height() - outer.height()) / 3));
}

QGridLayout* FileDialog::standardGrid() const { return qobject_cast<QGridLayout*>(layout()); }

QTreeView* FileDialog::detailView() const { return findChild<QTreeView*>(kTreeView); }

SourceFileDialog::SourceFileDialog(QWidget* owner)
    : FileDialog(owner, AcceptOpen, QString::fromUtf8(texts::kSourceFilter), QStringLiteral("*.bmp")) {
  setObjectName(QStringLiteral("sourceDialog"));
  auto* pane = new PreviewPane;
  if (addPreviewPane(pane)) {
    // Wider by the pane and the space before it, so that the list keeps its room.
    int spacing = standardGrid()->horizontalSpacing();
    if (spacing < 0) spacing = style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, this);
    resizeWithinScreen(QSize(width() + pane->width() + std::max(spacing, 0), height()));
    pane_ = pane;
    followCurrentFile();
  } else {
    delete pane;
  }
}

void SourceFileDialog::followCurrentFile() {
  connect(this, &QFileDialog::currentChanged, pane_, &PreviewPane::showFile);
  // The list and the detail view share one selection model.
  if (auto* list = findChild<QListView*>(kListView); list && list->selectionModel()) {
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &SourceFileDialog::previewSelection);
  }
  if (auto* edit = findChild<QLineEdit*>(kFileNameEdit)) {
    connect(edit, &QLineEdit::textChanged, this, &SourceFileDialog::previewTypedName);
  }
}

void SourceFileDialog::previewSelection() {
  const auto* list = findChild<QListView*>(kListView);
  QStringList paths;
  for (const QModelIndex& index : list->selectionModel()->selectedIndexes()) {
    const QString path = index.siblingAtColumn(kNameColumn).data(QFileSystemModel::FilePathRole).toString();
    if (!paths.contains(path)) paths << path;
  }
  // Nothing selected leaves the preview to the current entry and the name field.
  if (paths.size() == 1) pane_->showFile(paths.first());
}

void SourceFileDialog::previewTypedName(const QString& text) {
  // The name as the dialog reads it: relative to the folder shown, "~" for
  // the home folder. A name of nothing that loads empties the preview.
  QString name = text;
  if (name == u"~" || name.startsWith(u"~/")) name = QDir::homePath() + name.mid(1);
  pane_->showFile(name.isEmpty() ? QString() : directory().absoluteFilePath(name));
}

void SourceFileDialog::showEvent(QShowEvent* event) {
  // The pane has emptied itself as it was shown (its children are shown
  // first); the remembered file is highlighted in the list without any
  // selection change, so the preview is asked for here.
  FileDialog::showEvent(event);
  if (pane_ && !event->spontaneous()) pane_->showFile(fileName());
}

bool SourceFileDialog::addPreviewPane(QWidget* pane) {
  QGridLayout* grid = standardGrid();
  if (!grid) return false;
  grid->addWidget(pane, 0, grid->columnCount(), grid->rowCount(), 1);
  return true;
}

DestFileDialog::DestFileDialog(QWidget* owner)
    : FileDialog(owner, AcceptSave, QString::fromUtf8(texts::kDestFilter), QStringLiteral("*.jpg *.jpeg")) {
  setObjectName(QStringLiteral("destDialog"));
}

}  // namespace kastelmo
