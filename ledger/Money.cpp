#include "ledger/Money.h"

#include <cmath>

#include "ledger/StoreError.h"

namespace quellat::ledger {
namespace {

[[noreturn]] void Overflow(std::string_view what, std::string_view value) {
  throw StoreError(kOverflow, "Overflow: " + std::string(what) + " " + std::string(value) +
                                  " is beyond the money range");
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Money Money::FromWhole(std::int64_t whole, std::string_view what) {
  std::int64_t units = 0;
  if (__builtin_mul_overflow(whole, kUnitsPerWhole, &units)) Overflow(what, std::to_string(whole));
  return Money(units);
}

Money Money::FromDouble(double value, std::string_view what) {
  if (std::isnan(value))
    throw StoreError(kMismatch, std::string(what) + " holds a value that is not a number");
  const double scaled = value * kUnitsPerWhole;
  // 2^63, the first value out of range; every double below it converts exactly.
  if (!(std::fabs(scaled) < 9223372036854775808.0)) Overflow(what, std::to_string(value));
  return Money(std::llround(scaled));
}

std::optional<Money> Money::FromText(std::string_view text, std::string_view what) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  const std::string_view original = text;
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::int64_t units = 0;
  bool anyDigit = false;
  auto addDigit = [&](int digit, std::int64_t scale) {
    if (__builtin_mul_overflow(units, 10, &units) ||
        __builtin_add_overflow(units, digit * scale, &units))
      Overflow(what, original);
  };
  std::size_t at = 0;
  for (; at < text.size() && IsDigit(text[at]); ++at, anyDigit = true) addDigit(text[at] - '0', 1);
  if (__builtin_mul_overflow(units, kUnitsPerWhole, &units)) Overflow(what, original);
  if (at < text.size() && text[at] == '.') {
    ++at;
    std::int64_t scale = kUnitsPerWhole / 10;
    int places = 0;
    bool beyondNonZero = false;
    int firstBeyond = -1;
    for (; at < text.size() && IsDigit(text[at]); ++at, anyDigit = true, ++places) {
      const int digit = text[at] - '0';
      if (places < 4) {
        units += digit * scale;
        scale /= 10;
      } else if (firstBeyond < 0) {
        firstBeyond = digit;
      } else if (digit != 0) {
        beyondNonZero = true;
      }
    }
    // Past four places: to the nearest, a half to the even neighbour.
    if (firstBeyond > 5 || (firstBeyond == 5 && (beyondNonZero || units % 2 != 0))) {
      if (__builtin_add_overflow(units, 1, &units)) Overflow(what, original);
    }
  }
  if (!anyDigit || at != text.size()) return std::nullopt;
  return Money(negative ? -units : units);
}

std::string Money::ToText() const {
  const bool negative = units_ < 0;
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(units_) : static_cast<std::uint64_t>(units_);
  std::string text = (negative ? "-" : "") + std::to_string(magnitude / kUnitsPerWhole);
  std::uint64_t fraction = magnitude % kUnitsPerWhole;
  if (fraction != 0) {
    std::string digits = std::to_string(fraction + kUnitsPerWhole).substr(1);
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text;
}

Money Money::operator+(Money other) const {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(units_, other.units_, &sum))
    throw StoreError(kOverflow, "Overflow: the sum of " + ToText() + " and " + other.ToText() +
                                    " is beyond the money range");
  return Money(sum);
}

}  // namespace quellat::ledger
