#pragma once

#include <QLocale>
#include <QString>
#include <string_view>

#include "recalc/RunSummary.h"

namespace quellat::ui {

// A text of the parts below the window, which hold UTF-8, as Qt holds it.
inline QString FromStd(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The marks the operator's locale writes numbers with, for what the window adds to the
// system's own texts: "1,234.50", or "1.234,50".
inline recalc::NumberForm LocaleNumberForm() {
  const QLocale locale;
  return {locale.groupSeparator().toStdString(), locale.decimalPoint().toStdString()};
}

}  // namespace quellat::ui
