#include "ui/window/WindowFonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace quellat::ui {

namespace {
const QString kFace = QStringLiteral("MS Sans Serif");
}

QFont BoldSansSerif(qreal pointSize) {
  QFont font;
  if (QFontDatabase::families().contains(kFace, Qt::CaseInsensitive)) {
    font.setFamily(kFace);
  } else {
    // The generic family lets the font matcher pick the platform's own sans-serif face.
    font.setFamily(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
  }
  font.setPointSizeF(pointSize);
  font.setWeight(QFont::Bold);
  return font;
}

}  // namespace quellat::ui
