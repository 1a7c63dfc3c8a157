#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace quellat::recalc {

// A text of several lines: one line feed between lines, none after the last; an empty
// line in the list gives an empty line.
std::string JoinLines(std::initializer_list<std::string_view> lines);

}  // namespace quellat::recalc
