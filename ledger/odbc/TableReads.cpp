/*
 * Builds the selects for member rows and ledger entries and turns their results into rows by
 * column position. Both selects put the identity columns first, then the fields, and the version
 * column last when there is one; the readers count their offsets the same way, so a select and its
 * reader must change together. Ledgers of several accounts come from one ordered pass that is
 * split wherever the account changes.
 */
#include "ledger/odbc/TableReads.h"

#include <algorithm>
#include <optional>

namespace quellat::ledger::odbc {

TableReads::TableReads(const StoreTables& tables, std::string versionColumn)
    : tables_(tables), version_(std::move(versionColumn)) {}

// ReadMembers takes acctnumber and then the balances straight after the identity, so MemberFields
// must list them in that order. With a key of one column, acctnumber is value 1 and the balances
// start at value 2.
std::string TableReads::MemberSelect() const {
  const TableShape& members = tables_.Members();
  std::vector<std::string> columns = members.identity;
  for (std::string_view field : MemberFields()) columns.push_back(members.Field(field));
  if (!version_.empty()) columns.push_back(version_);
  return "select " + SqlList(columns) + " from " + members.name;
}

// The parameters of the where that the caller added must be bound before this call, which executes
// the statement as it stands.
std::vector<ReadMemberRow> TableReads::ReadMembers(Statement& select, std::string_view what) {
  select.Execute(what);
  std::vector<ReadMemberRow> rows;
  const int ids = static_cast<int>(tables_.Members().identity.size());
  while (select.Fetch(what)) {
    ReadMemberRow member;
    for (int i = 0; i < ids; ++i) member.row.identity.push_back(select.Value(i, what));
    member.row.acctnumber = select.Value(ids, what);
    for (std::size_t i = 0; i < member.row.balances.size(); ++i)
      member.row.balances[i] = select.Value(ids + 1 + static_cast<int>(i), what);
    if (!version_.empty())
      member.version = select.Value(ids + 1 + static_cast<int>(kBalanceFields.size()), what);
    rows.push_back(std::move(member));
  }
  return rows;
}

// A driver copies every field of every row it is given into memory of its own: of the
// many entries that are no "BALFWD" entry only what a walk adds up is selected, the rest
// read as nulls.
std::string TableReads::LedgerSelect(std::size_t count, const LedgerRange& range) const {
  const TableShape& t = tables_.Entries();
  const std::string balanceForward =
      t.Field(armonthly::architnum) + " = '" + std::string(kBalanceForwardItem) + "'";
  // A case without an else gives null, so the column keeps its place in the select and the
  // reader's offsets hold for both sorts of entry.
  auto onlyBalanceForward = [&](const std::string& column) {
    return "case when " + balanceForward + " then " + column + " end";
  };
  std::vector<std::string> columns;
  for (const std::string& id : t.identity) columns.push_back(onlyBalanceForward(id));
  for (std::string_view field :
       {armonthly::armemberacctnum, armonthly::architdate, armonthly::architnum, armonthly::aracctnum})
    columns.push_back(t.Field(field));
  // archittotal is wanted of every entry, so it alone of the rewritten fields is selected without
  // the case.
  for (std::string_view field : kRewriteFields)
    columns.push_back(field == armonthly::archittotal ? t.Field(field) : onlyBalanceForward(t.Field(field)));
  if (!version_.empty()) columns.push_back(version_);
  // Sorting by account first keeps each account's rows together, which ReadLedgers relies on; the
  // identity at the end gives entries of the same date a fixed order.
  return "select " + SqlList(columns) + " from " + t.name + " where " + tables_.LedgerWhere(count, range) +
         " order by " + t.Field(armonthly::armemberacctnum) + ", " + t.Field(armonthly::architdate) + ", " +
         SqlList(t.identity);
}

std::unordered_map<double, ReadLedger> TableReads::ReadLedgers(const std::vector<double>& accounts,
                                                               const LedgerRange& range) {
  std::unordered_map<double, ReadLedger> ledgers;
  // Indexing makes an empty ledger for each account before the read, so one without entries is
  // still in the result, and an account given twice gets one ledger.
  for (double account : accounts) ledgers[account];
  // Two list lengths mean two statement texts per range form: 5 accounts use the statement with 64
  // places, and BindLedger is told the same count.
  const std::size_t count = accounts.size() == 1 ? 1 : kAhead;
  Statement& select = tables_.Daily().Prepared(LedgerSelect(count, range));
  if (!tables_.BindLedger(select, accounts, count, range)) return ledgers;
  const std::string what = "reading members' entries in armonthly";
  select.Execute(what);
  const int ids = static_cast<int>(tables_.Entries().identity.size());
  // Four fields stand between the identity and the rewritten fields: with one identity column they
  // are values 1 to 4, and the rewritten fields start at 5.
  const int rewritten = ids + 4;
  const int version = rewritten + static_cast<int>(kRewriteFields.size());
  std::optional<double> last;
  ReadLedger* ledger = nullptr;
  while (select.Fetch(what)) {
    const FieldValue member = select.Value(ids, what);
    const std::optional<double> number = NumberReadOf(member);
    if (!number) continue;
    // The map is searched once for each run of rows of one account, not for each row. An account
    // that was not asked for leaves `ledger` null, and its rows are skipped until the next
    // account.
    if (number != last) {
      last = number;
      const auto found = ledgers.find(*number);
      ledger = found == ledgers.end() ? nullptr : &found->second;
      if (ledger) ledger->entries.reserve(lastEntryCount_);
    }
    if (!ledger) continue;
    if (!version_.empty()) ledger->fingerprint.Add(select.Value(version, what).integer());
    LedgerEntry& entry = ledger->entries.emplace_back();
    entry.architdate = select.Value(ids + 1, what);
    entry.architnum = select.Value(ids + 2, what);
    entry.aracctnum = select.Value(ids + 3, what);
    // The kind is checked before text() is called.
    if ((entry.architnum.kind() == FieldValue::Kind::Text ||
         entry.architnum.kind() == FieldValue::Kind::Blob) &&
        entry.architnum.text() == kBalanceForwardItem) {
      for (int i = 0; i < ids; ++i) entry.identity.push_back(select.Value(i, what));
      entry.armemberacctnum = member;
      for (std::size_t i = 0; i < entry.rewritten.size(); ++i)
        entry.rewritten[i] = select.Value(rewritten + static_cast<int>(i), what);
    } else {
      // Other entries get no identity and no account, and of the rewritten fields only the total.
      entry.rewritten[kArchittotal] = select.Value(rewritten + static_cast<int>(kArchittotal), what);
    }
  }
  for (const auto& [number, read] : ledgers) lastEntryCount_ = std::max(lastEntryCount_, read.entries.size());
  return ledgers;
}

}  // namespace quellat::ledger::odbc
