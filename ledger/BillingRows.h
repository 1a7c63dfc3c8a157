#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ledger/FieldValue.h"
#include "ledger/RecordLayouts.h"

// The rows the run reads and writes, as plain values: what a member's plan is computed
// from and what the one write path stores.
namespace quellat::ledger {

enum class BillingFile { Master, Daily };  // master2.mdb (table ar), daily.mdb (armonthly)

// Where a row lives in its table: its rowid, or the values of its primary key in a table
// declared WITHOUT ROWID.
using RowIdentity = std::vector<FieldValue>;

// The balances of ar, in the order they are written.
inline constexpr std::array<std::string_view, 7> kBalanceFields = {
    ar::balfwd, ar::balcurrent, ar::bal130, ar::bal3160, ar::bal6190, ar::bal91120, ar::bal121};
// The fields of a rewritten "BALFWD" entry, in the order they are written.
inline constexpr std::array<std::string_view, 8> kRewriteFields = {
    armonthly::architbase, armonthly::archittotal, armonthly::archittax, armonthly::architsrvchg,
    armonthly::mincode,    armonthly::ppcode,      armonthly::totalcode, armonthly::installcode};
inline constexpr std::size_t kArchittotal = 1;  // its place in kRewriteFields

// A MemberAccount, with the fields the run reads and writes, as stored.
struct MemberRow {
  RowIdentity identity;
  FieldValue acctnumber;
  std::array<FieldValue, kBalanceFields.size()> balances;
};

// A member as a batch selection gives it: where its row is and the account number it had,
// so that a selection of many thousands stays small; ReadMember reads the rest.
struct SelectedMember {
  RowIdentity identity;
  FieldValue acctnumber;
};

// A LedgerEntry, with the fields the walk reads and the rewrite writes, as stored. The
// store reads `identity`, `armemberacctnum` and the rewrite fields other than archittotal
// only of an entry whose architnum is the text "BALFWD", the one kind a walk rewrites;
// of any other entry they hold no value.
struct LedgerEntry {
  RowIdentity identity;
  FieldValue armemberacctnum;
  FieldValue architdate;
  FieldValue architnum;
  FieldValue aracctnum;
  std::array<FieldValue, kRewriteFields.size()> rewritten;  // kRewriteFields
};

// One row to write. It is written only while it still holds `key`: ar rows by acctnumber,
// armonthly rows by armemberacctnum, architdate and architnum.
struct RowChange {
  BillingFile file = BillingFile::Daily;
  RowIdentity identity;
  std::vector<FieldValue> key;
  std::vector<FieldValue> oldValues;  // the file's fields (kBalanceFields or kRewriteFields) as stored
  std::vector<FieldValue> newValues;  // the same fields as they are to be written

  bool operator==(const RowChange&) const = default;
};

// A row change and the member it belongs to: its place in the run's selection, so that a
// member's rows on both files are written, finished or taken back together.
struct JournaledChange {
  std::int64_t member = 0;
  RowChange change;

  bool operator==(const JournaledChange&) const = default;
};

// Calls `each(member, first, end)` for the rows [first, end) of each member in `changes`,
// whose rows lie together.
template <typename Each>
void ForEachMemberRows(const std::vector<JournaledChange>& changes, Each each) {
  for (std::size_t first = 0; first < changes.size();) {
    std::size_t end = first;
    while (end < changes.size() && changes[end].member == changes[first].member) ++end;
    each(changes[first].member, first, end);
    first = end;
  }
}

// The fields a change of `file` writes.
std::vector<std::string_view> FieldsOf(BillingFile file);
// "master2.mdb" or "daily.mdb".
std::string_view FileNameOf(BillingFile file);
// The file FileNameOf names `name`; none for any other name.
std::optional<BillingFile> BillingFileNamed(std::string_view name);

// The fields a store reads of a member row: acctnumber, then kBalanceFields.
std::vector<std::string_view> MemberFields();
// The fields a store reads of a ledger entry: its key and aracctnum, then kRewriteFields.
std::vector<std::string_view> EntryFields();
// The key a row of `file` must still hold to be written: ar by acctnumber, armonthly by
// armemberacctnum, architdate and architnum.
std::vector<std::string_view> KeyFieldsOf(BillingFile file);

// True when `stored` reads as `value`: the same value, or the same number in another
// stored form (120 and 120.0, 0 and "0"), so that writing `value` changes nothing a
// reader sees.
bool HoldsValue(const FieldValue& stored, const FieldValue& value);

// The change of a row from `oldValues` to `newValues`; none when every field already
// holds its new value, so that a run again on its own result writes nothing (and a walk
// makes nothing for the many entries that stand).
std::optional<RowChange> ChangeOf(BillingFile file, const RowIdentity& identity,
                                  std::initializer_list<FieldValue> key,
                                  std::span<const FieldValue> oldValues,
                                  std::span<const FieldValue> newValues);

// The change that gives back `change`'s old values to its row, which holds `now`: field by
// field where the row still holds what `change` wrote; any other field keeps what it holds.
RowChange TakenBack(const RowChange& change, const std::vector<FieldValue>& now);

}  // namespace quellat::ledger
