#pragma once

#include <QIcon>
#include <QImage>

namespace quellat::ui {

// The window's icon, 32 x 32 in the 16 standard colours: on black, four arrows filled
// with red and yellow checks and outlined in white run from the centre to the corners,
// each ending in a right-angled arrowhead in its corner.
QImage WindowIconImage();
QIcon WindowIcon();

}  // namespace quellat::ui
