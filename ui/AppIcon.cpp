/*
 * Loads the icon's two sizes from the compiled-in Qt resources and joins them into one multi-size
 * icon.
 */
#include "ui/AppIcon.h"

namespace kastelmo {

QPixmap applicationIconImage(int size) {
  return QPixmap(size == 16 ? QStringLiteral(":/icons/kastelmo-16.png") : QStringLiteral(":/icons/kastelmo-32.png"));
}

QIcon applicationIcon() {
  QIcon icon;
  icon.addPixmap(applicationIconImage(16));
  icon.addPixmap(applicationIconImage(32));
  return icon;
}

}  // namespace kastelmo
