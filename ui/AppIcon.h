#pragma once

// The application icon (resources/icons): a 32×32 and a 16×16 image, compiled
// into the program. It is every window's icon and the about box's picture.

#include <QIcon>
#include <QPixmap>

namespace kastelmo {

// Both images in one icon, for QApplication::setWindowIcon.
QIcon applicationIcon();

// One image of the icon: |size| 16 or 32 (anything else gives the 32×32 one).
QPixmap applicationIconImage(int size);

}  // namespace kastelmo
