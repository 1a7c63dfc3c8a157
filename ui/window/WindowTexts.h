#pragma once

#include <string>

namespace quellat::ui {

// What About shows: ten lines, the sixth empty, the fourth ending in a blank.
std::string AboutText();

}  // namespace quellat::ui
