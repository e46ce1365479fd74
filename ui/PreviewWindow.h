#pragma once

// The preview window: a modal, resizable tool window "プレビュー" that shows
// the source dialog's picture stretched to fill it inside a 5-pixel margin.
// It opens centred on the screen at the picture's own size plus the margin on
// each side (a picture larger than the screen's free area is made smaller,
// keeping its proportions, so the whole window stays on screen). Esc closes it.

#include <QDialog>
#include <QImage>
#include <QSize>

#include "ui/PreviewImage.h"

namespace kastelmo {

// The window's client size for a picture of |picture| size on a screen whose
// free area is |available|.
QSize previewWindowSize(QSize picture, QSize available);

class PreviewWindow : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMargin = 5;

  // |parent| is the window it is modal to; the screen is the parent's.
  PreviewWindow(const PreviewImage& image, QWidget* parent);

  // Where the picture is drawn: the client area less the margin.
  QRect pictureRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;  // the picture at the size the window opened with
};

}  // namespace kastelmo
