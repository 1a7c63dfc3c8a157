#include "ledger/BillingRows.h"

#include <charconv>
#include <cmath>

namespace quellat::ledger {
namespace {

// The number a stored value reads as; none for a null or a text that is no number.
std::optional<long double> NumberRead(const FieldValue& value) {
  switch (value.kind()) {
    case FieldValue::Kind::Null: return std::nullopt;
    case FieldValue::Kind::Integer: return static_cast<long double>(value.integer());
    case FieldValue::Kind::Real: return static_cast<long double>(value.real());
    case FieldValue::Kind::Text: break;
  }
  std::string_view text = value.text();
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  double number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return static_cast<long double>(number);
}

}  // namespace

std::vector<std::string_view> FieldsOf(BillingFile file) {
  if (file == BillingFile::Master) return {kBalanceFields.begin(), kBalanceFields.end()};
  return {kRewriteFields.begin(), kRewriteFields.end()};
}

std::string_view FileNameOf(BillingFile file) {
  return file == BillingFile::Master ? kMasterFile : kDailyFile;
}

bool HoldsValue(const FieldValue& stored, const FieldValue& value) {
  if (stored == value) return true;
  if (stored.IsNull() || value.IsNull()) return false;
  const auto a = NumberRead(stored);
  const auto b = NumberRead(value);
  return a && b && *a == *b;
}

std::optional<RowChange> ChangeOf(BillingFile file, RowIdentity identity,
                                  std::vector<FieldValue> key,
                                  std::vector<FieldValue> oldValues,
                                  std::vector<FieldValue> newValues) {
  bool changes = false;
  for (std::size_t i = 0; i < newValues.size() && !changes; ++i)
    changes = !HoldsValue(oldValues[i], newValues[i]);
  if (!changes) return std::nullopt;
  return RowChange{file, std::move(identity), std::move(key), std::move(oldValues),
                   std::move(newValues)};
}

}  // namespace quellat::ledger
