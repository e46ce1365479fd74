#pragma once

// The source dialog's picture preview, to the right of the dialog's own
// controls: a caption line with a small preview button at its right, and a
// sunken square frame below in which the selected picture is drawn.
//
// Whenever the dialog's current file changes (showFile), the pane loads the
// file with the program's own reader, silently: a picture gives the caption
// " (width x height)" and enables the button; anything that does not load
// (a folder, a missing file, not a bitmap) gives "画像:", a disabled button
// and "(なし)" centred in the frame. The button, or a double-click on the
// frame, opens the picture in the preview window (PreviewWindow.h).

#include <QFrame>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <optional>

#include "ui/PreviewImage.h"
#include "ui/PreviewLoader.h"

class QLabel;
class QToolButton;

namespace kastelmo {

// Where a picture of |picture| size is drawn in the frame's drawing area
// |area|: one that fits is drawn at its own size, centred; a larger one is
// scaled down keeping its proportions to the full width of the area if it is
// wider than high, otherwise to its full height, and drawn from the area's
// top-left corner. In a square area (the frame is one) it always stays inside.
QRect previewPlacement(QSize picture, const QRect& area);

// The sunken frame. It draws "(なし)" without a picture.
class PreviewFrame : public QFrame {
  Q_OBJECT

 public:
  explicit PreviewFrame(QWidget* parent = nullptr);

  // Shows |image| (nothing: "(なし)").
  void setImage(const std::optional<PreviewImage>& image);

  // Where the picture is drawn, in frame coordinates; empty without one.
  QRect pictureRect() const { return placement_; }
  // The picture as drawn there.
  const QImage& shownImage() const { return shown_; }

 signals:
  void doubleClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  bool hasPicture_ = false;
  QRect placement_;
  QImage shown_;
};

class PreviewPane : public QWidget {
  Q_OBJECT

 public:
  explicit PreviewPane(QWidget* parent = nullptr);

  static constexpr int kWidth = 180;         // the frame is a square of this side
  static constexpr int kCaptionHeight = 22;  // the caption line and the button
  static constexpr int kFrameTop = 26;

  QLabel* caption() const { return caption_; }
  QToolButton* previewButton() const { return button_; }
  PreviewFrame* frame() const { return frame_; }
  // The loaded picture, if the current selection is one.
  const std::optional<PreviewImage>& image() const { return image_; }

 public slots:
  // Loads |path| and shows it (or that it is not a picture); the file
  // shown already is not read again until the pane is cleared.
  void showFile(const QString& path);
  // Back to no picture.
  void clear();
  // Opens the preview window on the loaded picture and waits until it closes.
  void openPreviewWindow();

 protected:
  // The dialog opens without a selection, so the pane opens empty.
  void showEvent(QShowEvent* event) override;

 private:
  void showImage(std::optional<PreviewImage> image);

  QLabel* caption_;
  QToolButton* button_;
  PreviewFrame* frame_;
  QString path_;  // the file shown, empty after clear()
  std::optional<PreviewImage> image_;
  // Loads the files: a large run-length bitmap shows when its rows are
  // found, on another thread, the pane empty meanwhile.
  PreviewLoader loader_;
};

}  // namespace kastelmo
