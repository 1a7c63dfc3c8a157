#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "recalc/Operator.h"

namespace quellat::apps {

// One line on a terminal, rewritten in place: a carriage return, the text, the rest of
// the old line erased. Disabled (stderr is no terminal) it writes nothing at all, so that
// a log holds no carriage returns.
class ProgressLine {
 public:
  ProgressLine(std::ostream& terminal, bool enabled);

  // Replaces the line's text and shows it.
  void Show(std::string text);
  // Erases the line, so that other output can take its place; Redraw brings it back.
  void Clear();
  void Redraw();
  // Erases the line for good: the next Show starts afresh.
  void End();

 private:
  std::ostream& terminal_;
  bool enabled_;
  std::string text_;
  bool shown_ = false;
};

}  // namespace quellat::apps
