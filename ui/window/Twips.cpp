/*
 * Turns twips into pixels and centres one rectangle on another.
 */
#include "ui/window/Twips.h"

#include <QtMath>

namespace quellat::ui {

// At 96 dpi, 100 twips are 6.67 pixels, giving 7.
int TwipsToPixels(int twips, qreal dotsPerInch) { return qRound(twips * dotsPerInch / 1440.0); }

QPoint CentredTopLeft(const QRect& screen, const QSize& outer) {
  return screen.topLeft() +
         QPoint((screen.width() - outer.width()) / 2, (screen.height() - outer.height()) / 2);
}

}  // namespace quellat::ui
