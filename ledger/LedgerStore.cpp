/*
 * Writes changed rows member by member through a store's BeginMember, Write and EndMember, and
 * compares rows with what ReadRow gives now; WriteMembers needs a write already begun and leaves
 * the commit to its caller.
 */
#include "ledger/LedgerStore.h"

#include <algorithm>

namespace quellat::ledger {

std::vector<std::int64_t> LedgerStore::WriteMembers(const std::vector<JournaledChange>& changes,
                                                    const std::vector<std::int64_t>& skip) {
  std::vector<std::int64_t> left;
  ForEachMemberRows(changes, [&](std::int64_t member, std::size_t first, std::size_t end) {
    if (std::find(skip.begin(), skip.end(), member) != skip.end()) return;
    BeginMember();
    bool written = true;
    // The first refused row ends the loop, so EndMember(false) undoes the member's earlier rows
    // and its later ones are not tried.
    for (std::size_t i = first; i < end && written; ++i) written = Write(changes[i].change);
    EndMember(written);
    if (!written) left.push_back(member);
  });
  return left;
}

bool RowsStillHold(LedgerStore& store, const std::vector<const RowChange*>& rows) {
  auto holds = [](const std::vector<FieldValue>& now, const std::vector<FieldValue>& was) {
    // With both ends given, std::equal also compares the lengths, so rows with different field
    // counts do not match.
    return std::equal(now.begin(), now.end(), was.begin(), was.end(),
                      [](const FieldValue& a, const FieldValue& b) { return HoldsValue(a, b); });
  };
  for (const RowChange* change : rows) {
    const std::optional<LedgerStore::StoredRow> row = store.ReadRow(change->file, change->identity);
    if (!row || !holds(row->key, change->key) || !holds(row->values, change->oldValues)) return false;
  }
  return true;
}

}  // namespace quellat::ledger
