#include "ui/Controls.h"

#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QRadioButton>
#include <QStyleFactory>
#include <QWheelEvent>

namespace kastelmo {

namespace {

// The thumb's length follows the page step in Qt; here it keeps the style's
// default size, a square as high as the bar, like a bar without a page size.
class DefaultThumbStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_ScrollBarSliderMin) {
      if (auto* bar = qobject_cast<const QScrollBar*>(widget)) {
        return bar->orientation() == Qt::Horizontal ? bar->height() : bar->width();
      }
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

bool isScrollKey(int key) {
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
      return true;
    default:
      return false;
  }
}

}  // namespace

QualityScrollBar::QualityScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {
  setFocusPolicy(Qt::StrongFocus);
  // A proxy without a base would follow the desktop's style, not the application's.
  auto* style = new DefaultThumbStyle(QStyleFactory::create(QApplication::style()->name()));
  style->setParent(this);
  setStyle(style);
  // actionTriggered comes for user gestures only, after the slider position
  // has moved and before the value follows it.
  connect(this, &QAbstractSlider::actionTriggered, this, [this] { emit scroll(sliderPosition()); });
}

void QualityScrollBar::keyPressEvent(QKeyEvent* event) {
  // QScrollBar inverts its controls, which turns Left and Right around on a horizontal bar.
  if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
    triggerAction(event->key() == Qt::Key_Left ? SliderSingleStepSub : SliderSingleStepAdd);
    event->accept();
    return;
  }
  QScrollBar::keyPressEvent(event);
}

void QualityScrollBar::keyReleaseEvent(QKeyEvent* event) {
  if (isScrollKey(event->key()) && !event->isAutoRepeat()) {
    emit scroll(sliderPosition());
    event->accept();
    return;
  }
  QScrollBar::keyReleaseEvent(event);
}

void QualityScrollBar::mousePressEvent(QMouseEvent* event) {
  QScrollBar::mousePressEvent(event);
  if (event->button() == Qt::LeftButton) mouseGesture_ = true;
}

void QualityScrollBar::mouseReleaseEvent(QMouseEvent* event) {
  QScrollBar::mouseReleaseEvent(event);
  if (mouseGesture_ && event->button() == Qt::LeftButton) {
    mouseGesture_ = false;
    emit scroll(sliderPosition());
  }
}

void QualityScrollBar::wheelEvent(QWheelEvent* event) { event->ignore(); }

RadioGroup::RadioGroup(const QString& title, const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(title, parent), group_(new QButtonGroup(this)), columns_(columns) {
  group_->setExclusive(true);
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items.at(i), this);
    button->setObjectName(QStringLiteral("reductionItem%1").arg(i));
    button->installEventFilter(this);
    group_->addButton(button, i);
    buttons_.append(button);
  }
  connect(group_, &QButtonGroup::idToggled, this, [this] { updateTabStop(); });
  connect(group_, &QButtonGroup::idClicked, this, &RadioGroup::itemSelected);
  updateTabStop();
}

int RadioGroup::itemIndex() const { return group_->checkedId(); }

void RadioGroup::setItemIndex(int index) {
  if (index == itemIndex()) return;
  if (index < 0 || index >= count()) {
    // An exclusive group cannot uncheck its last checked button.
    group_->setExclusive(false);
    if (QAbstractButton* checked = group_->checkedButton()) checked->setChecked(false);
    group_->setExclusive(true);
  } else {
    buttons_.at(index)->setChecked(true);
  }
  updateTabStop();
}

void RadioGroup::arrangeButtons(int textHeight) {
  if (buttons_.isEmpty()) return;
  const int perColumn = (count() + columns_ - 1) / columns_;
  const int buttonWidth = (width() - 10) / columns_;
  const int free = height() - textHeight - 5;
  const int buttonHeight = free / perColumn;
  const int topMargin = textHeight + 1 + (free % perColumn) / 2;
  for (int i = 0; i < count(); ++i) {
    buttons_.at(i)->setGeometry((i / perColumn) * buttonWidth + 8, (i % perColumn) * buttonHeight + topMargin,
                                buttonWidth, buttonHeight);
  }
}

bool RadioGroup::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const int i = static_cast<int>(buttons_.indexOf(static_cast<QRadioButton*>(watched)));
    int step = 0;
    if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Right) step = 1;
    if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Left) step = -1;
    if (i >= 0 && step != 0 && key->modifiers() == Qt::NoModifier) {
      // The next item in index order, wrapping round, the way the arrow keys
      // walk a group of radio items; the item that gets the focus is selected.
      QRadioButton* next = buttons_.at((i + step + count()) % count());
      next->setFocus(Qt::TabFocusReason);
      next->click();
      return true;
    }
  }
  return QGroupBox::eventFilter(watched, event);
}

void RadioGroup::updateTabStop() {
  // Tab enters a group of radio items at the selected one (the first while
  // none is), so only that one takes the focus by Tab.
  const int selected = itemIndex() >= 0 ? itemIndex() : 0;
  for (int i = 0; i < count(); ++i) {
    buttons_.at(i)->setFocusPolicy(i == selected ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

}  // namespace kastelmo
