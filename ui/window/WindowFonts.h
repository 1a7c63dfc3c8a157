#pragma once

#include <QFont>

namespace quellat::ui {

// "MS Sans Serif" bold (weight 700) at `pointSize` where that face is installed, and a
// bold sans-serif of the same size where it is not.
QFont BoldSansSerif(qreal pointSize);

}  // namespace quellat::ui
