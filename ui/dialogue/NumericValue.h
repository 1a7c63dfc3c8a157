#pragma once

#include <string_view>

namespace quellat::ui {

// The number a typed text begins with: blanks, tabs and line feeds are skipped wherever
// they stand, then an optional sign and digits with at most one "." are read up to the
// first character that cannot continue them. 0 when the text does not begin with a
// number. No exponent or radix prefix is read; beyond the range of a double the value
// is the largest double of its sign.
double NumericValue(std::string_view text);

}  // namespace quellat::ui
