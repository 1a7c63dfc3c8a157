/*
 * Builds tagged field values and turns them into the numbers, amounts and texts that calculations
 * need. The factories set the tag and the one member that goes with it, leaving the others at
 * their defaults, so that the defaulted equality compares like with like. The readers switch on
 * the tag: a null gives no value, numeric kinds convert directly, and texts and blobs share the
 * path after the switch.
 */
#include "ledger/FieldValue.h"

#include <charconv>

#include "ledger/NumberText.h"
#include "ledger/StoreError.h"

namespace quellat::ledger {

FieldValue FieldValue::Integer(std::int64_t value) {
  FieldValue v;
  v.kind_ = Kind::Integer;
  v.integer_ = value;
  return v;
}

FieldValue FieldValue::Real(double value) {
  FieldValue v;
  v.kind_ = Kind::Real;
  v.real_ = value;
  return v;
}

FieldValue FieldValue::Text(std::string value) {
  FieldValue v;
  v.kind_ = Kind::Text;
  v.text_ = std::move(value);
  return v;
}

FieldValue FieldValue::Blob(std::string bytes) {
  FieldValue v;
  v.kind_ = Kind::Blob;
  v.text_ = std::move(bytes);
  return v;
}

// An amount of 12 becomes Integer 12 and 12.5 becomes Real 12.5. The kind matters to equality:
// Integer 12 and Real 12 are different values.
FieldValue FieldValue::FromMoney(Money amount) {
  if (amount.IsWhole()) return Integer(amount.Units() / Money::kUnitsPerWhole);
  return Real(amount.ToDouble());
}

namespace {

[[noreturn]] void Mismatch(const FieldValue& value, std::string_view field, std::string_view kind) {
  // The message quotes text(), which is empty for numeric kinds, so callers come here only with a
  // text or a blob.
  throw StoreError(kMismatch,
                   std::string(field) + " holds \"" + value.text() + "\", not " + std::string(kind));
}

}  // namespace

std::optional<double> NumberReadOf(const FieldValue& value) {
  switch (value.kind()) {
    case FieldValue::Kind::Null: return std::nullopt;
    case FieldValue::Kind::Integer: return static_cast<double>(value.integer());
    case FieldValue::Kind::Real: return value.real();
    case FieldValue::Kind::Text:
    case FieldValue::Kind::Blob: break;
  }
  // from_chars skips no leading blanks, so spaces are trimmed first: " 12.5 " reads as 12.5. Other
  // white space stays and makes the text no number.
  std::string_view text = value.text();
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  double number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // Parsing must use up the whole text: "12abc" stops at the "a" and gives none, not 12. A number
  // out of a double's range gives none too.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

std::optional<double> NumberOf(const FieldValue& value, std::string_view field) {
  const std::optional<double> number = NumberReadOf(value);
  // Null and unreadable text both come back empty from NumberReadOf; the kind tells them apart,
  // and only the second throws.
  if (!number && (value.kind() == FieldValue::Kind::Text || value.kind() == FieldValue::Kind::Blob))
    Mismatch(value, field, "a number");
  return number;
}

std::optional<Money> AmountOf(const FieldValue& value, std::string_view field) {
  switch (value.kind()) {
    case FieldValue::Kind::Null: return std::nullopt;
    case FieldValue::Kind::Integer: return Money::FromWhole(value.integer(), field);
    case FieldValue::Kind::Real: return Money::FromDouble(value.real(), field);
    case FieldValue::Kind::Text:
    case FieldValue::Kind::Blob: break;
  }
  std::optional<Money> amount = Money::FromText(value.text(), field);
  if (!amount) Mismatch(value, field, "an amount");
  return amount;
}

bool ReadsRounded(const FieldValue& value, Money read) {
  switch (value.kind()) {
    case FieldValue::Kind::Null:
    case FieldValue::Kind::Integer: return false;
    // A stored 1.23456 read as 1.2346 differs and counts as rounded; 1.5 comes back equal and does
    // not.
    case FieldValue::Kind::Real: return read.ToDouble() != value.real();
    case FieldValue::Kind::Text:
    case FieldValue::Kind::Blob: break;
  }
  const std::optional<double> number = NumberReadOf(value);
  return number && read.ToDouble() != *number;
}

std::optional<std::string> TextOf(const FieldValue& value) {
  switch (value.kind()) {
    case FieldValue::Kind::Null: return std::nullopt;
    case FieldValue::Kind::Integer: return std::to_string(value.integer());
    case FieldValue::Kind::Real: return NumberText(value.real());
    case FieldValue::Kind::Text:
    case FieldValue::Kind::Blob: break;
  }
  return value.text();
}

}  // namespace quellat::ledger
