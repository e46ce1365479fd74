#include "ui/AppIcon.h"

#include "resources/IconData.h"

namespace kastelmo {

QPixmap applicationIconImage(int size) {
  QPixmap pixmap;
  if (size == 16) {
    pixmap.loadFromData(icon::kPng16, sizeof icon::kPng16, "PNG");
  } else {
    pixmap.loadFromData(icon::kPng32, sizeof icon::kPng32, "PNG");
  }
  return pixmap;
}

QIcon applicationIcon() {
  QIcon icon;
  icon.addPixmap(applicationIconImage(16));
  icon.addPixmap(applicationIconImage(32));
  return icon;
}

}  // namespace kastelmo
