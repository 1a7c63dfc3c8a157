#include "ledger/BillingRows.h"

namespace quellat::ledger {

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
  const auto a = NumberReadOf(stored);
  const auto b = NumberReadOf(value);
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
