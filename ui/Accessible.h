#pragma once

// Names that assistive technology (a screen reader) gives the controls.

#include <QString>

namespace kastelmo {

// A label's accessible name: what it is for, then what it shows now, e.g.
// "直前の変換結果：(直前変換後のサイズ：10KB／圧縮率：75)"; only the purpose while it is empty.
inline QString accessibleLabelName(const char* purpose, const QString& text) {
  QString name = QString::fromUtf8(purpose);
  if (!text.isEmpty()) name += QStringLiteral("：") + text;
  return name;
}

}  // namespace kastelmo
