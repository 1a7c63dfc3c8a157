/*
 * Joins lines, marking the first by a flag, so that a leading empty line keeps its line feed.
 */
#include "recalc/MessageText.h"

namespace quellat::recalc {

std::string JoinLines(std::initializer_list<std::string_view> lines) {
  std::string text;
  bool first = true;
  for (std::string_view line : lines) {
    if (!first) text += '\n';
    text += line;
    first = false;
  }
  return text;
}

}  // namespace quellat::recalc
