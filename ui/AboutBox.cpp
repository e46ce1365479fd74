#include "ui/AboutBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <utility>

#include "core/Texts.h"
#include "ui/Accessible.h"
#include "ui/AppIcon.h"
#include "ui/Application.h"

namespace kastelmo {

namespace {

// The stored coordinates scale with the window font's text height over the
// 12 pixels the form was designed with (rounded as MulDiv rounds).
int scaled(int v) {
  const int height = QApplication::font().pixelSize();
  if (height <= 0 || height == kDesignTextHeight) return v;
  return static_cast<int>((static_cast<long long>(v) * height * 2 + kDesignTextHeight) / (2 * kDesignTextHeight));
}

QLabel* makeLabel(QWidget* parent, const QString& text, int left, int top) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->move(scaled(left), scaled(top));
  label->adjustSize();  // labels size themselves to their text
  return label;
}

}  // namespace

AboutBox::AboutBox(QWidget* parent)
    : QDialog(parent,
              // A dialog frame with only the close button: no system menu (and so
              // no icon), no minimise or maximise button.
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("aboutBox"));
  setWindowTitle(QString::fromStdString(texts::aboutBoxTitle()));
  setFixedSize(scaled(kDesignClientWidth), scaled(kDesignClientHeight));
  // Placed as designed, not centred; a hidden window keeps its place, so the
  // next showing opens where this one was.
  move(kDesignLeft, kDesignTop);

  titleLabel_ = makeLabel(this, QString::fromStdString(texts::aboutProductLine()), 76, 11);
  titleLabel_->setObjectName(QStringLiteral("titleLabel"));

  iconLabel_ = new QLabel(this);
  iconLabel_->setObjectName(QStringLiteral("iconLabel"));
  iconLabel_->setGeometry(scaled(17), scaled(15), scaled(34), scaled(37));
  iconLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);  // drawn at its own size from the top-left
  iconLabel_->setPixmap(applicationIconImage(32));

  copyrightLabel_ = makeLabel(this, QString::fromStdString(texts::aboutNotice()), 76, 25);
  copyrightLabel_->setObjectName(QStringLiteral("copyrightLabel"));
  urlLabel_ = makeLabel(this, QString::fromStdString(texts::aboutUrlLine()), 76, 45);
  urlLabel_->setObjectName(QStringLiteral("urlLabel"));

  okButton_ = new QPushButton(QString::fromUtf8(texts::kOkButton), this);
  okButton_->setObjectName(QStringLiteral("okButton"));
  okButton_->setGeometry(scaled(354), scaled(9), scaled(64), scaled(22));
  okButton_->setDefault(true);  // Enter presses it wherever the focus is
  okButton_->setFocus();
  // Names for assistive technology: the labels' texts alone do not say what they are.
  namespace a = texts::accessible;
  setAccessibleName(QString::fromStdString(texts::aboutBoxTitle()));
  // A label's name says what it is, then what it shows.
  const std::pair<QLabel*, const char*> labels[] = {
      {titleLabel_, a::kAboutTitle}, {copyrightLabel_, a::kAboutNotice}, {urlLabel_, a::kAboutUrl}};
  for (const auto& [label, purpose] : labels) label->setAccessibleName(accessibleLabelName(purpose, label->text()));
  iconLabel_->setAccessibleName(QString::fromUtf8(a::kAboutIcon));
  okButton_->setAccessibleName(okButton_->text());
  okButton_->setAccessibleDescription(QString::fromUtf8(a::kAboutOkDescription));
  // Closing ends the modal showing with the cancel result and hides the box.
  connect(okButton_, &QPushButton::clicked, this, &QDialog::reject);
}

void AboutBox::keyPressEvent(QKeyEvent* event) {
  // QDialog closes on Esc; this box does not.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace kastelmo
