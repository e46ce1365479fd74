#include "ui/Unit2.h"

#include <QLabel>
#include <QPushButton>

#include "resources/Version.h"

namespace kastelmo {

TForm2::TForm2(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8("Kastelmo のバージョン情報"));
  setFixedSize(424, 71);
  move(271, 213);
  Label1 = new QLabel(QStringLiteral("%1  (version %2)")
                          .arg(QString::fromUtf8(version::kProductName), QString::fromUtf8(version::kProductVersion)),
                      this);
  Label1->move(76, 11);
  Image1 = new QLabel(this);
  Image1->setGeometry(17, 15, 34, 37);
  Label2 = new QLabel(this);
  Label2->move(76, 25);
  Label3 = new QLabel(QStringLiteral("URL:"), this);
  Label3->move(76, 45);
  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setGeometry(354, 9, 64, 22);
  Button1->setDefault(true);
  connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
}

void TForm2::Button1Click() { reject(); }

}  // namespace kastelmo
