#include "ui/PreviewWindow.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <algorithm>

#include "core/Texts.h"

namespace kastelmo {

QSize previewWindowSize(QSize picture, QSize available) {
  const int margins = 2 * PreviewWindow::kMargin;
  QSize inner(std::max(picture.width(), 0), std::max(picture.height(), 0));
  const QSize room(std::max(available.width() - margins, 1), std::max(available.height() - margins, 1));
  if (inner.width() > room.width() || inner.height() > room.height()) {
    inner = inner.scaled(room, Qt::KeepAspectRatio);
    inner = inner.expandedTo(QSize(1, 1));
  }
  return inner + QSize(margins, margins);
}

PreviewWindow::PreviewWindow(const PreviewImage& image, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("PreviewWindow"));
  setWindowTitle(QString::fromUtf8(texts::kPreviewWindowTitle));
  QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
  const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  // Room for the title bar and borders too, as large as the parent's.
  const QSize decoration = parent ? parent->frameGeometry().size() - parent->size() : QSize();
  const QSize size = previewWindowSize(image.size(), available.size() - decoration);
  // Read once at the size the window opens with; a larger window would not
  // fit on the screen, a smaller one draws it smaller.
  image_ = image.render(size - QSize(2 * kMargin, 2 * kMargin));
  setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, available));
}

QRect PreviewWindow::pictureRect() const { return rect().adjusted(kMargin, kMargin, -kMargin, -kMargin); }

void PreviewWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (image_.isNull()) return;
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(pictureRect(), image_);
}

}  // namespace kastelmo
