#include "ui/dialogue/NumericValue.h"

#include <charconv>
#include <limits>
#include <string>
#include <system_error>

namespace quellat::ui {
namespace {

bool IsSkipped(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

double NumericValue(std::string_view text) {
  // The number is gathered into plain "digits[.digits]" before from_chars sees it, so
  // that neither "inf", "nan", an exponent nor the locale can play a part.
  bool negative = false;
  bool started = false;  // a sign may stand only before everything else
  bool pointSeen = false;
  bool digitSeen = false;
  bool wholeIsZero = true;  // no digit other than 0 before the point
  std::string number;
  for (char c : text) {
    if (IsSkipped(c)) continue;
    if (!started && (c == '+' || c == '-')) {
      negative = c == '-';
    } else if (IsDigit(c)) {
      digitSeen = true;
      if (!pointSeen && c != '0') wholeIsZero = false;
      number += c;
    } else if (c == '.' && !pointSeen) {
      pointSeen = true;
      if (number.empty()) number += '0';
      number += c;
    } else {
      break;
    }
    started = true;
  }
  if (!digitSeen) return 0;
  if (number.back() == '.') number.pop_back();

  double value = 0;
  auto [end, error] =
      std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::fixed);
  if (error == std::errc::result_out_of_range) {
    // Too small to tell from zero, or too large for a double.
    value = wholeIsZero ? 0 : std::numeric_limits<double>::max();
  }
  return negative ? -value : value;
}

}  // namespace quellat::ui
