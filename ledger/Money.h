#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quellat::ledger {

// An amount of money in ten-thousandths, as the billing files' currency type holds it:
// sums are exact (0.10 + 0.20 is 0.30) and a sum beyond the range is an error.
class Money {
 public:
  static constexpr std::int64_t kUnitsPerWhole = 10000;

  constexpr Money() = default;
  static constexpr Money FromUnits(std::int64_t units) { return Money(units); }

  // Throws StoreError(kOverflow) beyond the money range; `what` names the value in the text.
  static Money FromWhole(std::int64_t whole, std::string_view what);
  // `value` read as the decimal it stands for, its shortest text that converts back to it
  // (0.04125, not the binary 0.04125000000000000194...), rounded past four places to the
  // nearest, a half to even. Throws StoreError(kOverflow) beyond the range or for an
  // infinity, and StoreError(kMismatch) for a value that is not a number.
  static Money FromDouble(double value, std::string_view what);
  // Decimal text with an optional exponent ("-12.5", " 3 ", "1.5E3", "-2e-4"); rounds past
  // four places to the nearest, a half to even, as FromDouble does, so a number reads alike
  // stored either way. Empty when the text is not such a number; throws
  // StoreError(kOverflow) beyond the range.
  static std::optional<Money> FromText(std::string_view text, std::string_view what);

  constexpr std::int64_t Units() const { return units_; }
  constexpr bool IsWhole() const { return units_ % kUnitsPerWhole == 0; }
  double ToDouble() const { return static_cast<double>(units_) / kUnitsPerWhole; }
  // Plain decimal with no trailing zeros: "120", "0.3", "-30.25".
  std::string ToText() const;

  // Throws StoreError(kOverflow) when the sum leaves the money range.
  Money operator+(Money other) const;

  constexpr auto operator<=>(const Money&) const = default;

 private:
  constexpr explicit Money(std::int64_t units) : units_(units) {}
  std::int64_t units_ = 0;
};

}  // namespace quellat::ledger
