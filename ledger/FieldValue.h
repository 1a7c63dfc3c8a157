#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ledger/Money.h"

namespace quellat::ledger {

// The value of one field of one row: no value (null), a whole number, a real number, a
// text or a blob, as the file stores it. A blob's bytes are its text().
class FieldValue {
 public:
  enum class Kind { Null, Integer, Real, Text, Blob };

  FieldValue() = default;
  static FieldValue Integer(std::int64_t value);
  static FieldValue Real(double value);
  static FieldValue Text(std::string value);
  static FieldValue Blob(std::string bytes);
  // The exact value of an amount: a whole number when it has no fraction.
  static FieldValue FromMoney(Money amount);

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }
  std::int64_t integer() const { return integer_; }
  double real() const { return real_; }
  const std::string& text() const { return text_; }

  bool operator==(const FieldValue&) const = default;

 private:
  Kind kind_ = Kind::Null;
  std::int64_t integer_ = 0;
  double real_ = 0;
  std::string text_;
};

// The readings the system makes of a field; `field` names it in an error. Each gives no
// value for a null. A text that is not a number throws StoreError(kMismatch).
std::optional<double> NumberOf(const FieldValue& value, std::string_view field);
// The number a value reads as, without throwing: none for a null or a text that is no number.
std::optional<double> NumberReadOf(const FieldValue& value);
std::optional<Money> AmountOf(const FieldValue& value, std::string_view field);
// True when `value` holds more than four decimal places, so that `read`, its AmountOf,
// is rounded.
bool ReadsRounded(const FieldValue& value, Money read);
// A number reads as its plain decimal text (1001 for the whole number 1001).
std::optional<std::string> TextOf(const FieldValue& value);

}  // namespace quellat::ledger
