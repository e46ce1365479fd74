/*
 * Turns the file picked in the source dialog into a caption, a button state and a small drawing.
 * showFile() skips the path it already holds and hands another to the loader, whose answer, at
 * once or later, ends in showImage(); clear() drops the path and any pending load and ends there
 * too. The frame renders the picture once, when it is set, so repainting does not read the file
 * again. The button and a double-click on the frame lead to the same preview window.
 */
#include "ui/PreviewPane.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

#include "core/Texts.h"
#include "ui/FileNames.h"
#include "ui/PreviewWindow.h"

namespace kastelmo {

namespace {

// The preview button's glyph: a magnifying glass, drawn in the button's text colour.
QIcon magnifierIcon(const QColor& ink) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(ink, 1.5));
  p.setBrush(QColor(255, 255, 255, 160));
  p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
  p.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(10.5, 10.5), QPointF(14, 14));
  p.end();
  return QIcon(pixmap);
}

}  // namespace

QRect previewPlacement(QSize picture, const QRect& area) {
  const int w = picture.width();
  const int h = picture.height();
  if (w <= area.width() && h <= area.height()) {
    return QRect(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h);
  }
  // Rounded to the nearest pixel; 64 bits because a picture may be up to
  // 2^31 pixels on a side.
  if (w > h) {
    // Adding half the divisor before dividing rounds to the nearest pixel: a 1000 x 333 picture in
    // an area 176 wide gives (333 * 352 + 1000) / 2000 = 59, from an exact 58.6.
    const auto scaledHeight =
        (static_cast<std::int64_t>(h) * area.width() * 2 + w) / (2 * static_cast<std::int64_t>(w));
    return QRect(area.x(), area.y(), area.width(), static_cast<int>(scaledHeight));
  }
  const auto scaledWidth = (static_cast<std::int64_t>(w) * area.height() * 2 + h) / (2 * static_cast<std::int64_t>(h));
  return QRect(area.x(), area.y(), static_cast<int>(scaledWidth), area.height());
}

PreviewFrame::PreviewFrame(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(2);
}

void PreviewFrame::setImage(const std::optional<PreviewImage>& image) {
  hasPicture_ = image.has_value();
  if (image) {
    placement_ = previewPlacement(image->size(), contentsRect());
    shown_ = image->render(placement_.size());
  } else {
    placement_ = QRect();
    shown_ = QImage();
  }
  update();
}

void PreviewFrame::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter p(this);
  // Tested apart from shown_, since a picture that loaded can still render to a null image: a
  // 100000 x 1 one gets a height of 0 here, and the frame then stays blank.
  if (!hasPicture_) {
    p.drawText(contentsRect(), Qt::AlignCenter, QString::fromUtf8(texts::kPreviewEmptyFrame));
    return;
  }
  p.setClipRect(contentsRect());
  if (!shown_.isNull()) p.drawImage(placement_.topLeft(), shown_);
}

void PreviewFrame::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit doubleClicked();
  QFrame::mouseDoubleClickEvent(event);
}

PreviewPane::PreviewPane(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("PreviewPane"));
  setFixedWidth(kWidth);
  setMinimumHeight(kFrameTop + kWidth);

  caption_ = new QLabel(this);
  caption_->setObjectName(QStringLiteral("PictureLabel"));
  caption_->setTextFormat(Qt::PlainText);
  caption_->setGeometry(0, 0, kWidth - kCaptionHeight - 4, kCaptionHeight);
  caption_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  button_ = new QToolButton(this);
  button_->setObjectName(QStringLiteral("PreviewButton"));
  button_->setGeometry(kWidth - kCaptionHeight - 1, 0, kCaptionHeight + 1, kCaptionHeight);
  button_->setIcon(magnifierIcon(palette().color(QPalette::ButtonText)));
  // The one hint the program shows.
  button_->setToolTip(QString::fromUtf8(texts::kPreviewHint));

  frame_ = new PreviewFrame(this);
  frame_->setObjectName(QStringLiteral("PreviewFrame"));
  frame_->setGeometry(0, kFrameTop, kWidth, kWidth);

  connect(button_, &QToolButton::clicked, this, &PreviewPane::openPreviewWindow);
  connect(frame_, &PreviewFrame::doubleClicked, this, &PreviewPane::openPreviewWindow);
  // Comes last because it writes to the caption, button and frame, which hold no valid pointers
  // until created above.
  clear();
}

void PreviewPane::showFile(const QString& path) {
  if (path.isEmpty()) {
    clear();
    return;
  }
  // The dialog tells of one pick in several ways (the current entry, the
  // selection, the name field); the file is read once.
  if (path == path_) return;
  // Kept even when the file then fails to load, so naming it again reads nothing until clear()
  // forgets the path.
  path_ = path;
  // A picture that needs a long pass over its file first shows when it is
  // ready, the pane empty meanwhile; the window goes on answering.
  const bool shown =
      loader_.load(fileNameOf(path), [this](std::optional<PreviewImage> image) { showImage(std::move(image)); });
  // When load() returns true, showImage() has already run with the result; only the other case
  // still has the previous picture to take down.
  if (!shown) showImage(std::nullopt);
}

void PreviewPane::clear() {
  path_.clear();
  loader_.cancel();
  showImage(std::nullopt);
}

void PreviewPane::showImage(std::optional<PreviewImage> image) {
  image_ = std::move(image);
  if (image_) {
    caption_->setText(QString::fromStdString(texts::previewCaption(image_->width(), image_->height())));
  } else {
    caption_->setText(QString::fromUtf8(texts::kPreviewNoPicture));
  }
  button_->setEnabled(image_.has_value());
  frame_->setImage(image_);
}

void PreviewPane::openPreviewWindow() {
  // A double-click on the frame gets here without a picture too, as only the button is disabled
  // then.
  if (!image_) return;
  PreviewWindow preview(*image_, window());
  preview.exec();
}

void PreviewPane::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Also forgets the path, so picking the same file after reopening reads it afresh.
  clear();
}

}  // namespace kastelmo
