#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ledger/BillingRows.h"
#include "ledger/odbc/ChangeCheck.h"
#include "ledger/odbc/StoreTables.h"

namespace quellat::ledger::odbc {

// A member row as read, with its version (ChangeCheck::VersionColumn; null without one).
struct ReadMemberRow {
  MemberRow row;
  FieldValue version;
};
// A member's ledger in a range as read, with the fingerprint of its rows' versions (none
// counted without a version column).
struct ReadLedger {
  std::vector<LedgerEntry> entries;
  Fingerprint fingerprint;
};

// The statements that read members and their ledgers, each prepared once per shape.
class TableReads {
 public:
  // Reads take `versionColumn` along with each row, when not empty; `tables` must outlive
  // this.
  TableReads(const StoreTables& tables, std::string versionColumn);

  const StoreTables& Tables() const { return tables_; }

  // "select ... from ar" of the columns ReadMembers reads, for a where to follow.
  std::string MemberSelect() const;
  // Runs `select`, a statement of MemberSelect's columns, and gives its rows.
  std::vector<ReadMemberRow> ReadMembers(Statement& select, std::string_view what);
  // The ledgers of `accounts` (one, or up to kAhead) in `range`, by account: one for each
  // account, empty where it has no entries.
  std::unordered_map<double, ReadLedger> ReadLedgers(const std::vector<double>& accounts,
                                                     const LedgerRange& range);

 private:
  std::string LedgerSelect(std::size_t count, const LedgerRange& range) const;

  const StoreTables& tables_;
  const std::string version_;
  std::size_t lastEntryCount_ = 0;  // to make room at once for a member's entries
};

}  // namespace quellat::ledger::odbc
