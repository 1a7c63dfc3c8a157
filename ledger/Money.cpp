#include "ledger/Money.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "ledger/StoreError.h"

namespace quellat::ledger {
namespace {

[[noreturn]] void Overflow(std::string_view what, std::string_view value) {
  throw StoreError(
      kOverflow, "Overflow: " + std::string(what) + " " + std::string(value) + " is beyond the money range");
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Far past any amount in either direction; keeps the exponent arithmetic in range.
constexpr std::int64_t kExponentCap = 1'000'000'000'000'000;

// The ten-thousandths in a decimal number with an optional exponent ("-12.5", "4.125e-2"),
// rounded past four places to the nearest, a half to the even neighbour. Empty when `text`
// is not such a number; throws StoreError(kOverflow) beyond the range.
std::optional<std::int64_t> ReadUnits(std::string_view text, std::string_view what) {
  const std::string_view original = text;
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::size_t at = 0;
  while (at < text.size() && IsDigit(text[at])) ++at;
  const std::size_t wholeDigits = at;
  std::size_t fractionStart = at;
  if (at < text.size() && text[at] == '.') {
    fractionStart = ++at;
    while (at < text.size() && IsDigit(text[at])) ++at;
  }
  const std::size_t count = wholeDigits + (at - fractionStart);
  if (count == 0) return std::nullopt;
  std::int64_t exponent = 0;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    bool negativeExponent = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
      negativeExponent = text[at] == '-';
      ++at;
    }
    const std::size_t exponentStart = at;
    for (; at < text.size() && IsDigit(text[at]); ++at)
      exponent = std::min(exponent * 10 + (text[at] - '0'), kExponentCap);
    if (at == exponentStart) return std::nullopt;
    if (negativeExponent) exponent = -exponent;
  }
  if (at != text.size()) return std::nullopt;

  // The mantissa's digits in order, the decimal point left out.
  auto digitAt = [&](std::size_t i) {
    return text[i < wholeDigits ? i : fractionStart + (i - wholeDigits)] - '0';
  };
  std::size_t first = 0;
  while (first < count && digitAt(first) == 0) ++first;
  if (first == count) return 0;
  // How many digits from `first` on make whole ten-thousandths; past 19 the value is at
  // least 10^19 units, beyond any int64.
  const std::int64_t unitDigits = static_cast<std::int64_t>(wholeDigits - first) + exponent + 4;
  if (unitDigits > 19) Overflow(what, original);
  std::int64_t units = 0;
  for (std::int64_t i = 0; i < unitDigits; ++i) {
    const std::size_t index = first + static_cast<std::size_t>(i);
    const int digit = index < count ? digitAt(index) : 0;
    if (__builtin_mul_overflow(units, 10, &units) || __builtin_add_overflow(units, digit, &units))
      Overflow(what, original);
  }
  // Past four places: to the nearest, a half to the even neighbour. With no digit making
  // units the value is below a tenth of one and reads as zero.
  int next = 0;
  bool restNonZero = false;
  if (unitDigits >= 0 && first + static_cast<std::size_t>(unitDigits) < count) {
    const std::size_t index = first + static_cast<std::size_t>(unitDigits);
    next = digitAt(index);
    for (std::size_t i = index + 1; i < count && !restNonZero; ++i) restNonZero = digitAt(i) != 0;
  }
  if (next > 5 || (next == 5 && (restNonZero || units % 2 != 0))) {
    if (__builtin_add_overflow(units, 1, &units)) Overflow(what, original);
  }
  return negative ? -units : units;
}

}  // namespace

Money Money::FromWhole(std::int64_t whole, std::string_view what) {
  std::int64_t units = 0;
  if (__builtin_mul_overflow(whole, kUnitsPerWhole, &units)) Overflow(what, std::to_string(whole));
  return Money(units);
}

Money Money::FromDouble(double value, std::string_view what) {
  if (std::isnan(value))
    throw StoreError(kMismatch, std::string(what) + " holds a value that is not a number");
  // The common case, a whole number or at most four places, without formatting: when the
  // nearest four-place amount converts back to this very double, it and the shortest text
  // both lie within one spacing of the double, which below 2^38 is under half a
  // ten-thousandth, so the text rounds to that amount.
  if (std::fabs(value) < 0x1p38) {
    const double scaled = value * kUnitsPerWhole;
    const auto units = static_cast<std::int64_t>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
    if (static_cast<double>(units) / kUnitsPerWhole == value) return Money(units);
  }
  if (std::isinf(value)) Overflow(what, value < 0 ? "-inf" : "inf");
  // The decimal the double reads as: its shortest text that converts back to it.
  char buffer[32];
  const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, value);
  const std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
  return Money(*ReadUnits(text, what));
}

std::optional<Money> Money::FromText(std::string_view text, std::string_view what) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  const std::optional<std::int64_t> units = ReadUnits(text, what);
  if (!units) return std::nullopt;
  return Money(*units);
}

std::string Money::ToText() const {
  // Written backwards into a buffer: reports write millions of amounts.
  const bool negative = units_ < 0;
  std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(units_) : static_cast<std::uint64_t>(units_);
  char buffer[32];
  char* end = buffer + sizeof buffer;
  char* at = end;
  std::uint64_t fraction = magnitude % kUnitsPerWhole;
  magnitude /= kUnitsPerWhole;
  if (fraction != 0) {
    int places = 4;
    while (fraction % 10 == 0) {
      fraction /= 10;
      --places;
    }
    for (int i = 0; i < places; ++i) {
      *--at = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    *--at = '.';
  }
  do {
    *--at = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) *--at = '-';
  return std::string(at, end);
}

Money Money::operator+(Money other) const {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(units_, other.units_, &sum))
    throw StoreError(kOverflow, "Overflow: the sum of " + ToText() + " and " + other.ToText() +
                                    " is beyond the money range");
  return Money(sum);
}

}  // namespace quellat::ledger
