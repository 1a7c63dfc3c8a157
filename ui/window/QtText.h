#pragma once

#include <QString>
#include <string_view>

namespace quellat::ui {

// A text of the parts below the window, which hold UTF-8, as Qt holds it.
inline QString FromStd(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace quellat::ui
