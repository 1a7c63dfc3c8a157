#include "demo/DemoServer.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <vector>

#include "demo/ServerInsert.h"
#include "ledger/FieldValue.h"
#include "ledger/StoreError.h"
#include "ledger/odbc/OdbcConnection.h"
#include "ledger/sqlite/Connection.h"

namespace quellat::demo {
namespace {

namespace fs = std::filesystem;
using ledger::FieldValue;
using ledger::odbc::Connection;

constexpr const char* kLedgerIndex =
    "create index armonthly_member_date on armonthly (armemberacctnum, architdate)";

// The engine's type for a column the demo files declare.
std::string ServerType(std::string declared, bool server) {
  for (char& c : declared) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (declared == "currency") return "numeric(19,4)";
  if (declared == "double") return server ? "double precision" : "real";
  return declared;  // integer, smallint, text
}

// A folder for the demo files the tables are copied from, removed with them afterwards.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "quellat-demo-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
      throw DemoError("cannot make a scratch folder in " + fs::temp_directory_path().string());
    dir_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const fs::path& Dir() const { return dir_; }

 private:
  fs::path dir_;
};

// One table of a demo file, read in id order. Failures throw StoreError, as the
// database's do.
class DemoTable {
 public:
  DemoTable(const fs::path& file, std::string table) : file_(file.string()), table_(std::move(table)) {
    if (sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) Fail("opening it");
  }
  ~DemoTable() {
    sqlite3_finalize(stmt_);
    sqlite3_close(db_);
  }
  DemoTable(const DemoTable&) = delete;
  DemoTable& operator=(const DemoTable&) = delete;

  // The columns as the file declares them, in order.
  std::vector<ServerColumn> Columns() {
    std::vector<ServerColumn> columns;
    Prepare("select name, type from pragma_table_info('" + table_ + "')");
    while (Step())
      columns.push_back({reinterpret_cast<const char*>(sqlite3_column_text(stmt_, 0)),
                         reinterpret_cast<const char*>(sqlite3_column_text(stmt_, 1))});
    return columns;
  }

  // Calls `row` with each row's values of `columns`, in id order.
  template <typename RowFunction>
  void ForEachRow(const std::vector<ServerColumn>& columns, RowFunction row) {
    std::string names;
    for (const ServerColumn& column : columns) names += (names.empty() ? "" : ", ") + column.name;
    Prepare("select " + names + " from " + table_ + " order by id");
    std::vector<FieldValue> values(columns.size());
    while (Step()) {
      for (std::size_t i = 0; i < columns.size(); ++i)
        values[i] = ledger::ColumnValue(stmt_, static_cast<int>(i));
      row(values);
    }
  }

 private:
  void Prepare(const std::string& sql) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) Fail("reading " + table_);
  }
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) Fail("reading " + table_);
    return rc == SQLITE_ROW;
  }
  [[noreturn]] void Fail(const std::string& what) const {
    throw ledger::StoreError(db_ ? sqlite3_errcode(db_) : SQLITE_NOMEM,
                             std::string(db_ ? sqlite3_errmsg(db_) : "out of memory") + " in the demo file " +
                                 file_ + ": " + what);
  }

  std::string file_;
  std::string table_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

bool TableExists(Connection& connection, const std::string& table) {
  const bool server = connection.engine() == ledger::odbc::Engine::PostgreSQL;
  ledger::odbc::Statement& select =
      connection.Prepared(server ? "select 1 where to_regclass(cast(? as text)) is not null"
                                 : "select 1 from sqlite_master where type = 'table' and name = ?");
  select.Bind(0, FieldValue::Text(table));
  select.Execute("looking for " + table);
  bool found = false;
  while (select.Fetch("looking for " + table)) found = true;
  return found;
}

// Ends the transaction a failure interrupted. A rollback that fails too is told with the
// failure: the server then ends the transaction with the connection.
[[noreturn]] void RollBackAndRethrow(Connection& connection, const ledger::StoreError& failure) {
  try {
    connection.EndTransaction(false, "undoing what was written");
    connection.SetAutocommit(true);
  } catch (const ledger::StoreError& rollback) {
    throw ledger::StoreError(failure.Number(), failure.Text() + "; " + rollback.Text());
  }
  throw failure;
}

// Creates `table` of the demo file in the database and copies its rows there, with
// `index` (if any), in one transaction: committed when this returns, rolled back when it
// throws. On PostgreSQL the primary key comes after the rows: its index is built in one
// pass over them, faster than row by row; SQLite's integer primary key is the row's own
// id, declared with the table.
void CopyTable(DemoTable& source, Connection& connection, const std::string& table,
               const std::string& index) {
  const bool server = connection.engine() == ledger::odbc::Engine::PostgreSQL;
  std::vector<ServerColumn> columns = source.Columns();
  std::string create = "create table " + table + " (";
  std::vector<ServerColumn> typed;
  for (const ServerColumn& column : columns) {
    typed.push_back({column.name, ServerType(column.type, server)});
    create += (typed.size() > 1 ? ", " : "") + column.name + " " + typed.back().type +
              (column.name == "id" && !server ? " primary key" : "");
  }
  connection.SetAutocommit(false);
  try {
    connection.Execute(create + ")", "creating " + table);
    const std::unique_ptr<ServerInsert> insert = ServerInsert::For(connection, table, typed);
    source.ForEachRow(columns, [&](const std::vector<FieldValue>& row) { insert->Add(row); });
    insert->Finish();
    if (server) {
      connection.Execute("alter table " + table + " add primary key (id)", "keying " + table + " by id");
    }
    if (!index.empty()) connection.Execute(index, "creating the ledger index");
    // The planner's figures, so that the first run's queries find the index.
    if (server) connection.Execute("analyze " + table, "analyzing " + table);
    connection.EndTransaction(true, "storing " + table);
    connection.SetAutocommit(true);
  } catch (const ledger::StoreError& failure) {
    RollBackAndRethrow(connection, failure);
  }
}

}  // namespace

DemoCounts MakeDemoDataOnServer(const std::string& masterConnection, const std::string& dailyConnection,
                                const DemoSize& size) {
  try {
    std::unique_ptr<Connection> master = Connection::Open(masterConnection, "master2");
    std::unique_ptr<Connection> daily = Connection::Open(dailyConnection, "daily");
    if (TableExists(*master, "ar"))
      throw DemoError("ar already exists in " + master->Shown() + "; nothing was written");
    if (TableExists(*daily, "armonthly"))
      throw DemoError("armonthly already exists in " + daily->Shown() + "; nothing was written");
    Scratch scratch;
    const DemoCounts counts = MakeDemoData(scratch.Dir(), size);
    DemoTable members(scratch.Dir() / "master2.mdb", "ar");
    CopyTable(members, *master, "ar", "");
    // ar is stored by now: a failure from here on takes it away again. Both tables may be
    // in one SQLite file, whose lock daily's open transaction would hold.
    try {
      DemoTable ledger(scratch.Dir() / "daily.mdb", "armonthly");
      CopyTable(ledger, *daily, "armonthly", kLedgerIndex);
    } catch (const ledger::StoreError& failure) {
      master->Execute("drop table ar", "removing ar again after: " + failure.Text());
      throw;
    }
    return counts;
  } catch (const ledger::StoreError& error) {
    throw DemoError(error.Text());
  }
}

}  // namespace quellat::demo
