#include "demo/DemoServer.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <vector>

#include "ledger/sqlite/Connection.h"
#include "ledger/FieldValue.h"
#include "ledger/StoreError.h"
#include "ledger/odbc/OdbcConnection.h"

namespace quellat::demo {
namespace {

namespace fs = std::filesystem;
using ledger::FieldValue;
using ledger::odbc::Connection;

// Rows of one insert: a few statements of many rows each fill a ledger of millions.
constexpr std::size_t kRowsPerInsert = 500;

// The engine's type for a column the demo files declare.
std::string ServerType(std::string declared, bool server) {
  for (char& c : declared) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (declared == "currency") return "numeric(19,4)";
  if (declared == "double") return server ? "double precision" : "real";
  return declared;  // integer, smallint, text
}

// A demo file opened to be read, removed with its folder afterwards.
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
  const fs::path& Dir() const { return dir_; }

 private:
  fs::path dir_;
};

struct Column {
  std::string name;
  std::string type;
};

std::vector<Column> ColumnsOf(sqlite3* db, const std::string& table) {
  std::vector<Column> columns;
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, ("select name, type from pragma_table_info('" + table + "')").c_str(), -1, &stmt,
                     nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW)
    columns.push_back({reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                       reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1))});
  sqlite3_finalize(stmt);
  return columns;
}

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

// Copies `table` of the demo file into the database, in one transaction.
void CopyTable(sqlite3* db, Connection& connection, const std::string& table, const std::string& index) {
  const bool server = connection.engine() == ledger::odbc::Engine::PostgreSQL;
  const std::vector<Column> columns = ColumnsOf(db, table);
  std::string create = "create table " + table + " (";
  std::string names;
  std::string one = "(";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::string type = ServerType(columns[i].type, server);
    create +=
        (i ? ", " : "") + columns[i].name + " " + type + (columns[i].name == "id" ? " primary key" : "");
    names += (i ? ", " : "") + columns[i].name;
    one += (i ? ", " : "") + ledger::odbc::Parameter(connection, type);
  }
  one += ")";
  connection.SetAutocommit(false);
  connection.Execute(create + ")", "creating " + table);
  const auto insertOf = [&](std::size_t rows) {
    std::string sql = "insert into " + table + " (" + names + ") values ";
    for (std::size_t r = 0; r < rows; ++r) sql += (r ? ", " : "") + one;
    return sql;
  };
  std::vector<std::vector<FieldValue>> rows;
  auto flush = [&] {
    if (rows.empty()) return;
    ledger::odbc::Statement& insert = connection.Prepared(insertOf(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r) insert.BindAll(r * columns.size(), rows[r]);
    insert.Execute("filling " + table);
    rows.clear();
  };
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, ("select " + names + " from " + table + " order by id").c_str(), -1, &stmt, nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::vector<FieldValue>& row = rows.emplace_back();
    for (std::size_t i = 0; i < columns.size(); ++i)
      row.push_back(ledger::ColumnValue(stmt, static_cast<int>(i)));
    if (rows.size() == kRowsPerInsert) flush();
  }
  sqlite3_finalize(stmt);
  flush();
  if (!index.empty()) connection.Execute(index, "creating the ledger index");
  connection.EndTransaction(true, "storing " + table);
  connection.SetAutocommit(true);
  if (server) connection.Execute("analyze " + table, "analyzing " + table);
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
    for (const auto& [file, table] : {std::pair{"master2.mdb", "ar"}, std::pair{"daily.mdb", "armonthly"}}) {
      sqlite3* db = nullptr;
      if (sqlite3_open_v2((scratch.Dir() / file).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw DemoError(std::string("cannot read the demo file ") + file);
      }
      const std::string t = table;
      try {
        CopyTable(db, t == "ar" ? *master : *daily, t,
                  t == "armonthly"
                      ? "create index armonthly_member_date on armonthly (armemberacctnum, architdate)"
                      : "");
      } catch (...) {
        sqlite3_close(db);
        if (t == "armonthly") master->Execute("drop table ar", "removing ar again");
        throw;
      }
      sqlite3_close(db);
    }
    return counts;
  } catch (const ledger::StoreError& error) {
    throw DemoError(error.Text());
  }
}

}  // namespace quellat::demo
