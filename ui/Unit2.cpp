#include "ui/Unit2.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "resources/Version.h"
#include "ui/AppIcon.h"

namespace kastelmo {

namespace {

constexpr int kDesignTextHeight = 12;

// The stored coordinates scale with the window font's text height over the
// 12 pixels the form was designed with (rounded as MulDiv rounds).
int scaled(int v) {
  const int height = QApplication::font().pixelSize();
  if (height <= 0 || height == kDesignTextHeight) return v;
  return static_cast<int>((static_cast<long long>(v) * height * 2 + kDesignTextHeight) /
                          (2 * kDesignTextHeight));
}

QLabel* makeLabel(QWidget* parent, const QString& text, int left, int top) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->move(scaled(left), scaled(top));
  label->adjustSize();  // labels size themselves to their text
  return label;
}

}  // namespace

QString aboutTitleText() {
  return QStringLiteral("%1  (version %2)")
      .arg(QString::fromUtf8(version::kProductName), QString::fromUtf8(version::kProductVersion));
}

TForm2::TForm2(QWidget* parent)
    : QDialog(parent,
              // A dialog frame with only the close button: no system menu (and so
              // no icon), no minimise or maximise button.
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QString::fromUtf8("Kastelmo のバージョン情報"));
  setFixedSize(scaled(kDesignClientWidth), scaled(kDesignClientHeight));
  // Placed as designed, not centred; a hidden window keeps its place, so the
  // next showing opens where this one was.
  move(kDesignLeft, kDesignTop);

  Label1 = makeLabel(this, aboutTitleText(), 76, 11);
  Label1->setObjectName(QStringLiteral("Label1"));

  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(scaled(17), scaled(15), scaled(34), scaled(37));
  Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);  // drawn at its own size from the top-left
  Image1->setPixmap(applicationIconImage(32));

  Label2 = makeLabel(this, QStringLiteral("Copyright (C) 2026 The Kastelmo developers"), 76, 25);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label3 = makeLabel(this, QStringLiteral("URL:") + QString::fromUtf8(version::kHomepage), 76, 45);
  Label3->setObjectName(QStringLiteral("Label3"));

  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(scaled(354), scaled(9), scaled(64), scaled(22));
  Button1->setDefault(true);  // Enter presses it wherever the focus is
  Button1->setFocus();
  connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
}

void TForm2::Button1Click() {
  // Closing ends the modal showing with the cancel result and hides the box.
  reject();
}

void TForm2::keyPressEvent(QKeyEvent* event) {
  // QDialog closes on Esc; this box does not.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace kastelmo
