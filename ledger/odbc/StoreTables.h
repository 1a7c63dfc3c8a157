#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ledger/BillingRows.h"
#include "ledger/ReadPrint.h"
#include "ledger/RunMode.h"
#include "ledger/odbc/Dialect.h"
#include "ledger/odbc/OdbcConnection.h"
#include "ledger/odbc/TableShape.h"

namespace quellat::ledger::odbc {

// Members read ahead in one query, and the largest list one statement names: a run's
// reads cost one round trip for this many members instead of one each.
inline constexpr std::size_t kAhead = 64;

// A row's identity as one text, to find it by.
std::string KeyOf(const RowIdentity& identity);
// [0] daily, [1] master: how the store's pairs of per-file state are indexed.
inline std::size_t IndexOf(BillingFile file) { return file == BillingFile::Master ? 1 : 0; }
// A number as the query texts of the billing layout write it: a whole one as an integer.
FieldValue NumberValue(double value);
// A whole number as the engine gives a count or a sum: an integer, or an exact numeric;
// -1 for anything else.
std::int64_t WholeOf(const FieldValue& value);

// The billing tables as the ODBC store reaches them: ar on `master`, armonthly on `daily`
// (connections of one engine, to one database or two), the shape of each, the engine's
// Dialect, and the pieces of SQL that name their rows. Opening reads both shapes and
// readies both connections, and throws StoreError naming the connection.
class StoreTables {
 public:
  StoreTables(std::shared_ptr<Connection> master, std::shared_ptr<Connection> daily);

  const Dialect& dialect() const { return *dialect_; }
  // Valid until Release.
  Connection& ConnectionOf(BillingFile file) const {
    return file == BillingFile::Master ? *master_ : *daily_;
  }
  Connection& Master() const { return *master_; }
  Connection& Daily() const { return *daily_; }
  const TableShape& ShapeOf(BillingFile file) const {
    return file == BillingFile::Master ? members_ : entries_;
  }
  const TableShape& Members() const { return members_; }
  const TableShape& Entries() const { return entries_; }
  bool HasLedgerIndex() const { return hasIndex_; }

  // Lets both connections go; false afterwards.
  void Release();
  bool Held(BillingFile file) const { return (file == BillingFile::Master ? master_ : daily_) != nullptr; }

  // "(id) in ((?), (?), ...)" for `count` identities of `file`, or "id in (?, ?)" when one
  // column names a row; bound by BindAll of each identity in turn.
  std::string IdentityIn(BillingFile file, std::size_t count) const;
  // The entries of `count` accounts in `range`: the accounts' parameters, then the range's.
  std::string LedgerWhere(std::size_t count, const LedgerRange& range) const;
  // Binds the accounts a ledger statement of `count` names, then the range; an account
  // that no row of a whole-number column can hold is left out, and none left reads
  // nothing: false, with the statement not to be run.
  bool BindLedger(Statement& statement, std::vector<double> accounts, std::size_t count,
                  const LedgerRange& range) const;

  // A parameter of architdate's type, and a cutoff past the last day of a month as a
  // whole date column compares with it.
  std::string DateParameter() const;
  FieldValue CutoffValue(double cutoff) const;

 private:
  std::shared_ptr<Connection> master_;
  std::shared_ptr<Connection> daily_;
  const Dialect* dialect_ = nullptr;
  TableShape members_;
  TableShape entries_;
  bool hasIndex_ = false;
};

}  // namespace quellat::ledger::odbc
