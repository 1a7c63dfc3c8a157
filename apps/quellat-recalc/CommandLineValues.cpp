/*
 * Checks the date and account texts of command-line flags before they go to the prompt, and words
 * the refusals. Both checks trim the text, then test its form character by character instead of
 * converting it to a number, and give back a CheckedValue holding either the accepted text or a
 * reason. They share no state and can be called in either order. RefusalText puts the flag and the
 * text it is given before the reason.
 */
#include "apps/quellat-recalc/CommandLineValues.h"

#include <algorithm>
#include <cstddef>

namespace quellat::apps {
namespace {

constexpr std::size_t kExactDigits = 15;  // every decimal of this many digits survives a double

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True for an empty text too, so callers that need a digit test for emptiness or length
// themselves.
bool AllDigits(std::string_view text) { return std::all_of(text.begin(), text.end(), IsDigit); }

std::string_view Trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

CheckedValue Refused(std::string why) { return {{}, std::move(why)}; }

// `digits` as YYYYMMDD, the month and day within their ranges.
CheckedValue DateOfDigits(std::string digits) {
  const std::string month = digits.substr(4, 2), day = digits.substr(6, 2);
  // Two-digit texts compare in the same order as their numbers, so no conversion is needed: "13" >
  // "12" refuses 20161300.
  if (month < "01" || month > "12") return Refused("month " + month + " is not 01 to 12");
  if (day > "31") return Refused("day " + day + " is not 00 to 31");
  return {std::move(digits), {}};
}

}  // namespace

CheckedValue CheckedDate(std::string_view text) {
  const std::string_view date = Trimmed(text);
  if (date.size() == 8 && AllDigits(date)) return DateOfDigits(std::string(date));
  if (date.size() == 10 && date[4] == '-' && date[7] == '-' && AllDigits(date.substr(0, 4)) &&
      AllDigits(date.substr(5, 2)) && AllDigits(date.substr(8, 2)))
    return DateOfDigits(std::string(date.substr(0, 4)) + std::string(date.substr(5, 2)) +
                        std::string(date.substr(8, 2)));
  return Refused("not a date; write it as YYYYMMDD or YYYY-MM-DD, e.g. 20050400 or 2005-04-00");
}

CheckedValue CheckedAccount(std::string_view text) {
  const std::string_view number = Trimmed(text);
  const std::size_t point = number.find('.');
  const std::string_view whole = number.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
  if (whole.empty() || !AllDigits(whole) || (point != std::string_view::npos && fraction.empty()) ||
      !AllDigits(fraction))
    return Refused(
        "not an account number; write digits, with a decimal point for a "
        "sub-account, e.g. 1234 or 1234.5");
  // The significant digits: leading zeros of the whole part and trailing zeros of the
  // fraction say nothing.
  std::string digits = std::string(whole) + std::string(fraction);
  const std::size_t lead = digits.find_first_not_of('0');
  // With a nonzero digit certain from here on, the leading and trailing counts cannot overlap and
  // the subtraction below cannot wrap.
  if (lead == std::string::npos) return Refused("0 is no account number");
  const std::size_t last = std::string(fraction).find_last_not_of('0');
  // For 01234.50 the digits are 0123450: one leading zero, one trailing zero of the fraction, 5
  // significant. Zeros that end the whole part count, so 1200.00 has 4.
  const std::size_t trailing = last == std::string::npos ? fraction.size() : fraction.size() - 1 - last;
  if (digits.size() - lead - trailing > kExactDigits)
    return Refused("more than " + std::to_string(kExactDigits) +
                   " significant digits, more than an account number is stored with");
  return {std::string(number), {}};
}

std::string RefusalText(std::string_view flag, std::string_view text, std::string_view why) {
  return std::string(flag) + " \"" + std::string(text) + "\": " + std::string(why);
}

}  // namespace quellat::apps
