#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace quellat::ui {

// The window's geometry is given in twips: 1440 to the inch, so 15 to a pixel at 96 dpi.
// Gives the nearest whole pixel at `dotsPerInch` (the screen's logical resolution).
int TwipsToPixels(int twips, qreal dotsPerInch);

// The top-left corner that centres a window of outer size `outer` on `screen`. A window
// larger than the screen gets a negative edge relative to the screen.
QPoint CentredTopLeft(const QRect& screen, const QSize& outer);

}  // namespace quellat::ui
