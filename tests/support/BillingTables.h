#pragma once

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ledger/Backend.h"
#include "ledger/BillingRows.h"
#include "ledger/Journal.h"
#include "ledger/LedgerStore.h"
#include "ledger/StoreChoice.h"
#include "tests/support/LedgerFixture.h"

namespace quellat::testing {

// The stores the contract tests run against alike.
enum class StoreKind {
  NativeSqlite,  // the SQLite store on master2.mdb and daily.mdb
  SqliteOdbc,    // the ODBC store on the same files through the SQLite ODBC driver
  PostgresOdbc,  // the ODBC store on a PostgreSQL database through its ODBC driver
};

struct StoreCase {
  std::string name;
  StoreKind kind;
  std::string amountType;  // of the balances and entry amounts
  bool wal = true;         // files in WAL mode, else with SQLite's default rollback journal
};

// Native SQLite, SQLite through ODBC, and PostgreSQL through ODBC with exact and with
// floating amounts; then native SQLite on files with a rollback journal.
std::vector<StoreCase> StoreCases();
// A case as GoogleTest names it in its output.
inline void PrintTo(const StoreCase& storeCase, std::ostream* out) { *out << storeCase.name; }

// Why a case cannot run here (no server named, no driver installed); none when it can.
// A server case takes its server from QUELLAT_TEST_PG, an ODBC connection text that
// scripts/with-postgres gives.
std::optional<std::string> MissingFor(StoreKind kind);

// A fresh pair of billing tables holding only the rows a test adds: the two files in a
// temporary working directory, or a database of its own on the server, dropped after.
// Columns: ar (id primary key, acctnumber, lastname, the seven balances) and armonthly
// (id primary key, armemberacctnum, architdate, architnum, aracctnum, the eight rewrite
// fields, memo), with the ledger index. The process works in the directory meanwhile.
class BillingTables {
 public:
  explicit BillingTables(const StoreCase& storeCase);
  ~BillingTables();
  BillingTables(const BillingTables&) = delete;
  BillingTables& operator=(const BillingTables&) = delete;

  StoreKind Kind() const { return kind_; }
  // The store and the journal each backend really gets: the journal file beside the
  // files, or its tables in daily's database on daily's connection.
  ledger::StoreChoice Choice() const;
  ledger::Backend OpenBackend(ledger::BackendParts parts = ledger::BackendParts::StoreAndJournal) const;
  std::unique_ptr<ledger::LedgerStore> OpenStore() const;
  std::unique_ptr<ledger::Journal> OpenJournal() const;
  // The ODBC connection texts of the two tables; empty for the native store.
  const std::string& MasterConnection() const { return masterConnection_; }
  const std::string& DailyConnection() const { return dailyConnection_; }
  // Drops a login of the test server, which outlives the databases.
  static void DropRole(const std::string& role);
  // `connection` with its attribute `key` (Uid, Pwd, Database, ...) set to `value`.
  static std::string WithAttribute(const std::string& connection, std::string_view key,
                                   const std::string& value);

  // As LedgerFixture adds them: balances 11 ... 17; entries with architbase 1, archittax
  // 2, architsrvchg 3 and codes 4 ... 7.
  void AddMember(double account);
  void AddEntries(std::initializer_list<Entry> entries);
  void AddStaleMember(double account);
  // Runs `sql` as another program, on a connection of its own, committed.
  void Exec(ledger::BillingFile file, const std::string& sql) const;
  // The same on the journal's database: the journal file, or daily's database.
  void ExecJournal(const std::string& sql) const;
  // The rows `sql` gives on the journal's database, each value as Picture shows it.
  std::vector<std::vector<std::string>> JournalRows(const std::string& sql) const;
  // `bytes` as a literal of the journal's engine.
  std::string BlobLiteral(std::string_view bytes) const;
  // As LedgerFixture::Picture: "20050400 BALFWD 100 | 20050500 BALFWD 120* || ar 130 0 130 0 0 0 0".
  std::string Picture(double account) const;
  // The store's identity of the one armonthly row `where` selects.
  ledger::RowIdentity EntryIdentity(const std::string& where) const;

 private:
  std::vector<std::vector<std::string>> Rows(ledger::BillingFile file, const std::string& sql) const;
  std::string EntryRow(std::int64_t id) const;

  StoreKind kind_;
  std::filesystem::path previousDir_;
  std::filesystem::path dir_;
  std::string database_;  // the server's database made for this test
  std::string masterConnection_;
  std::string dailyConnection_;
  std::int64_t lastMember_ = 0;
  std::int64_t lastEntry_ = 0;
  std::string addedEntries_;
};

}  // namespace quellat::testing
