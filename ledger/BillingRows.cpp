/*
 * Supplies the column lists for the two billing files and works out what a row change holds.
 * Values are matched to columns by position alone, so each list keeps the order of kBalanceFields
 * or kRewriteFields. HoldsValue decides sameness for both ChangeOf, which drops a change without
 * effect, and TakenBack, which reverses one.
 */
#include "ledger/BillingRows.h"

namespace quellat::ledger {

std::vector<std::string_view> FieldsOf(BillingFile file) {
  if (file == BillingFile::Master) return {kBalanceFields.begin(), kBalanceFields.end()};
  return {kRewriteFields.begin(), kRewriteFields.end()};
}

std::string_view FileNameOf(BillingFile file) {
  return file == BillingFile::Master ? kMasterFile : kDailyFile;
}

// The match is exact, case included: "Daily.mdb" gives none.
std::optional<BillingFile> BillingFileNamed(std::string_view name) {
  for (BillingFile file : {BillingFile::Master, BillingFile::Daily})
    if (name == FileNameOf(file)) return file;
  return std::nullopt;
}

std::vector<std::string_view> MemberFields() {
  std::vector<std::string_view> fields = {ar::acctnumber};
  fields.insert(fields.end(), kBalanceFields.begin(), kBalanceFields.end());
  return fields;
}

std::vector<std::string_view> EntryFields() {
  std::vector<std::string_view> fields = {armonthly::armemberacctnum, armonthly::architdate,
                                          armonthly::architnum, armonthly::aracctnum};
  // The rewrite fields start at index 4, so archittotal is at 4 + kArchittotal = 5.
  fields.insert(fields.end(), kRewriteFields.begin(), kRewriteFields.end());
  return fields;
}

std::vector<std::string_view> KeyFieldsOf(BillingFile file) {
  if (file == BillingFile::Master) return {ar::acctnumber};
  return {armonthly::armemberacctnum, armonthly::architdate, armonthly::architnum};
}

bool HoldsValue(const FieldValue& stored, const FieldValue& value) {
  if (stored == value) return true;
  if (stored.IsNull() || value.IsNull()) return false;
  const auto a = NumberReadOf(stored);
  const auto b = NumberReadOf(value);
  // Both must read as numbers: two differing texts that do not are unequal, not a match of two
  // empty results.
  return a && b && *a == *b;
}

std::optional<RowChange> ChangeOf(BillingFile file, const RowIdentity& identity,
                                  std::initializer_list<FieldValue> key,
                                  std::span<const FieldValue> oldValues,
                                  std::span<const FieldValue> newValues) {
  bool changes = false;
  // `oldValues` needs at least as many values as `newValues`; the first difference settles it.
  for (std::size_t i = 0; i < newValues.size() && !changes; ++i)
    changes = !HoldsValue(oldValues[i], newValues[i]);
  if (!changes) return std::nullopt;
  return RowChange{
      file, identity, key, {oldValues.begin(), oldValues.end()}, {newValues.begin(), newValues.end()}};
}

RowChange TakenBack(const RowChange& change, const std::vector<FieldValue>& now) {
  RowChange back{change.file, change.identity, change.key, now, now};
  // If 100 was changed to 120, a row holding 120.0 gets 100 back, while one now holding 90 keeps
  // 90.
  for (std::size_t i = 0; i < change.newValues.size(); ++i)
    if (HoldsValue(now[i], change.newValues[i])) back.newValues[i] = change.oldValues[i];
  return back;
}

}  // namespace quellat::ledger
