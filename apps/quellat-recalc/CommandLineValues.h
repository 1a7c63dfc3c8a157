#pragma once

#include <string>
#include <string_view>

namespace quellat::apps {

// A flag's value once checked: the text the window's prompt is to be given, or why the
// value is refused. The prompt reads leniently (blanks skipped, the leading number taken,
// the rest ignored); a flag is written once, in a script, so anything the prompt would
// read otherwise than it is written is refused instead of guessed at.
struct CheckedValue {
  std::string value;    // for the prompt; empty when refused
  std::string refusal;  // why the value is refused; empty when accepted
  bool Accepted() const { return refusal.empty(); }
};

// A date as YYYYMMDD or YYYY-MM-DD, blanks around it ignored: month 01 to 12, day 00 to
// 31 (00 is the balance forward's day). Accepted as YYYYMMDD.
CheckedValue CheckedDate(std::string_view text);

// A member number: digits with, for a sub-account, a decimal point and digits; blanks
// around it ignored. Refused when it is 0 or has more significant digits than a double
// holds exactly (15). Accepted as written, without the blanks.
CheckedValue CheckedAccount(std::string_view text);

// The line that refuses a flag's value: `--start "20161300": why`.
std::string RefusalText(std::string_view flag, std::string_view text, std::string_view why);

}  // namespace quellat::apps
