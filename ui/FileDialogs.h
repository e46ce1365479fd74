#pragma once

// The main window's two file dialogs: Qt's own widget-based file dialog, in
// Japanese, one object each for the window's whole life. Each remembers as
// its file name the full path last confirmed with OK (Cancel leaves it; empty
// until the first OK), opens with that path in its name field, takes names
// that do not exist, adds no extension and asks no question about an
// existing file. It is placed horizontally centred on the main window's
// screen, with one third of the free height above it.
//
// Its list is Japanese whatever the locale (ui/JapaneseFileList.h), and
// every column of the detail view can be read: size, type and date are as
// wide as their longest text, the name takes the rest. The dialog's size
// grows with the window font from its size at the design text height.

#include <QFileDialog>
#include <QSize>
#include <QString>

class QGridLayout;
class QTreeView;

namespace kastelmo {

class PreviewPane;

class FileDialog : public QFileDialog {
  Q_OBJECT

 public:
  // The dialog's size at the design text height (12 pixels); it grows in
  // proportion to the font, up to the screen's free area.
  static constexpr QSize kDesignSize{640, 420};

  // |filterText| is the filter as the type box shows it, |patterns| its
  // space-separated name patterns.
  FileDialog(QWidget* owner, AcceptMode mode, const QString& filterText, const QString& patterns);

  // Runs the dialog modally; returns whether it was closed with OK.
  bool execute();

  // The full path last confirmed with OK.
  const QString& fileName() const { return fileName_; }
  // Remembers |path| as if it had been confirmed with OK.
  void remember(const QString& path) { fileName_ = path; }

  // Keeps the typed name's completion list from outliving the dialog (see .cpp).
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

  // The dialog's own grid of standard controls, or null when Qt's internal
  // layout is no longer a grid.
  QGridLayout* standardGrid() const;
  // Qt's detail view of the folder (the list with its four columns).
  QTreeView* detailView() const;
  // Resizes the dialog to |size|, or as much of it as the screen's free area holds.
  void resizeWithinScreen(QSize size);

 private:
  void fitToFont();

  QString fileName_;
};

// The source dialog: "ビットマップ (*.bmp)", with room for a picture preview
// to the right of the standard controls.
class SourceFileDialog : public FileDialog {
  Q_OBJECT

 public:
  explicit SourceFileDialog(QWidget* owner);

  // Puts |pane| into a new column to the right of the standard controls,
  // spanning all their rows; the dialog takes ownership. Returns false (and
  // leaves the pane unplaced) when the dialog's layout cannot take it.
  bool addPreviewPane(QWidget* pane);

 protected:
  // Shows the remembered file in the preview as the dialog opens on it.
  void showEvent(QShowEvent* event) override;

 private:
  // The preview follows the dialog's current file however it became
  // current: the list's current entry moved by a click or a key
  // (QFileDialog::currentChanged), an entry selected without moving it
  // (Qt selects the file whose name is typed), and the name field itself,
  // for a typed name or path, whether or not the list shows it.
  void followCurrentFile();
  void previewSelection();
  void previewTypedName(const QString& text);

  PreviewPane* pane_ = nullptr;
};

// The destination dialog: "JPEG イメージファイル(*.jpg;*.jpeg)".
class DestFileDialog : public FileDialog {
  Q_OBJECT

 public:
  explicit DestFileDialog(QWidget* owner);
};

}  // namespace kastelmo
