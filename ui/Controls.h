#pragma once

// Two controls of the main window that Qt has no exact match for: the quality
// scroll bar with one scroll notification per gesture step and a closing
// end-of-scroll, and the colour reduction group of radio items laid out in
// columns.

#include <QGroupBox>
#include <QList>
#include <QScrollBar>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

namespace kastelmo {

// A horizontal scroll bar whose every user gesture raises scroll(position):
// once for each step (arrow button, trough, key, each step of a thumb drag)
// with the position it moves to, and once more when the gesture ends (mouse
// or key released) with the position unchanged. Setting the value from code
// raises nothing. Left and Up step back, Right and Down forward; the mouse
// wheel does not move it; its thumb has the style's default size whatever
// the page step.
class QualityScrollBar : public QScrollBar {
  Q_OBJECT

 public:
  explicit QualityScrollBar(QWidget* parent = nullptr);

 signals:
  void scroll(int position);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  bool mouseGesture_ = false;
};

// A captioned group of radio items in |columns| columns, filled column by
// column. Exactly one item is selected once an index has been set; the
// selected item alone is a Tab stop, and the arrow keys move the selection to
// the next or previous item in index order.
class RadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  RadioGroup(const QString& title, const QStringList& items, int columns, QWidget* parent = nullptr);

  // The selected item's index, or -1 while none is selected.
  int itemIndex() const;
  // Selects the item |index| (-1: none), as a click on it would, without any notification.
  void setItemIndex(int index);

  int count() const { return static_cast<int>(buttons_.size()); }
  QRadioButton* button(int index) const { return buttons_.at(index); }

  // Places the items: the columns share the group's width less 10 pixels, the
  // rows share its height less the caption's text height and 5 pixels.
  void arrangeButtons(int textHeight);

 signals:
  // The user selected item |index| (a click, Space, or an arrow key).
  void itemSelected(int index);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void updateTabStop();

  QList<QRadioButton*> buttons_;
  QButtonGroup* group_;
  int columns_;
};

}  // namespace kastelmo
