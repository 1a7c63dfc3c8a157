#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ledger/Backend.h"
#include "ledger/FieldValue.h"

namespace quellat::testing {

// The backend of the billing files in the working directory, with the journal file.
ledger::BackendOpener FilesBackend();

// The declared column types of a pair of billing files; the store must work with any.
struct Schema {
  std::string account = "DOUBLE";   // acctnumber, armemberacctnum, aracctnum
  std::string amount = "CURRENCY";  // the balances and the entry amounts
  std::string date = "INTEGER";     // architdate
  std::string text = "TEXT";        // architnum
  std::string code = "SMALLINT";    // mincode, ppcode, totalcode, installcode
  bool primaryKey = true;           // an id INTEGER PRIMARY KEY column in each table
  bool extraColumns = true;         // columns the system never reads or writes
  bool ledgerIndex = true;          // armonthly (armemberacctnum, architdate)
  bool wal = true;                  // journal mode WAL, else the rollback journal
  // Both tables declared WITHOUT ROWID: ar keyed by id, armonthly by (armemberacctnum, id),
  // ids given as the largest plus one, as a rowid is. The id column is there whatever
  // primaryKey says, and the key of armonthly is itself an index led by the member.
  bool withoutRowid = false;
};

// One armonthly row. Amounts are decimal texts, stored as the column's type makes them;
// no value is a null.
struct Entry {
  double account;
  std::int64_t date;
  std::optional<std::string> architnum;
  std::optional<double> aracctnum;
  std::optional<std::string> total;
};

// Picture() of AddStaleMember's member, recalculated and as added.
inline constexpr const char* kStaleMemberRecalculated =
    "20050400 BALFWD 100 | 20050410 1001 50 | 20050500 BALFWD 150* || ar 150 0 150 0 0 0 0";
inline constexpr const char* kStaleMemberUntouched =
    "20050400 BALFWD 100 | 20050410 1001 50 | 20050500 BALFWD 999 || ar 11 12 13 14 15 16 17";

// A temporary working directory holding master2.mdb and daily.mdb with only the rows a
// test adds. The process works in that directory while the fixture lives.
class LedgerFixture {
 public:
  explicit LedgerFixture(const Schema& schema = {});
  ~LedgerFixture();
  LedgerFixture(const LedgerFixture&) = delete;
  LedgerFixture& operator=(const LedgerFixture&) = delete;

  const std::filesystem::path& Dir() const { return dir_; }

  // An ar row whose seven balances are 11, 12, ... 17, so that a reset shows.
  void AddMember(double account);
  void AddEntries(std::initializer_list<Entry> entries);
  // A member with an opening balance of 100, a sale of 50 and a stale balance forward of
  // 999 in May 2005: kStaleMemberRecalculated once recalculated from 20050400.
  void AddStaleMember(double account);
  void Exec(std::string_view file, const std::string& sql) const;

  // The member's entries in date order as "date architnum total", "*" after an entry
  // changed since it was added, then "|| ar" and its seven balances:
  // "20050400 BALFWD 100 | 20050500 BALFWD 120* || ar 130 0 130 0 0 0 0".
  std::string Picture(double account) const;
  // The first value `sql` selects as another program reading `file` sees it, with its
  // stored type ("real:0.3"); "none" when it selects no row.
  std::string Seen(std::string_view file, const std::string& sql) const;
  // Every row and field of the file's table with its stored type, to show what changed.
  std::string Dump(std::string_view file) const;
  // The identity by which the store names the one armonthly row that `where` selects,
  // with its stored types: its rowid, or (armemberacctnum, id) WITHOUT ROWID. The store
  // gives it only with a "BALFWD" entry; a test reaches any other row by it.
  std::vector<ledger::FieldValue> EntryIdentity(const std::string& where) const;

 private:
  std::string EntryRow(std::int64_t rowId) const;
  // The column that identifies a row: "rowid", or "id" in a table WITHOUT ROWID.
  const char* RowColumn() const { return withoutRowid_ ? "id" : "rowid"; }

  bool withoutRowid_;
  std::filesystem::path previousDir_;
  std::filesystem::path dir_;
  std::string addedEntries_;  // EntryRow of each entry as added, one per line
};

}  // namespace quellat::testing
