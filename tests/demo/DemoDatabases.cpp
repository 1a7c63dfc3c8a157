/*
 * Gives the tests of the server demo an empty place to write to and a way to read it back.
 * PlaceTest skips the places that cannot be had; EmptyDatabases sets up the databases, drops the
 * fixture's tables and keeps the connection texts. Its Rows reads through ODBC or straight from
 * the SQLite file, by the kind of store, and Has builds on it. Shown turns a value into text by
 * its declared type, so rows from different engines compare as strings.
 */
#include "tests/demo/DemoDatabases.h"

#include <sqlite3.h>

#include <memory>
#include <stdexcept>

#include "ledger/NumberText.h"
#include "ledger/odbc/OdbcConnection.h"
#include "ledger/sqlite/Connection.h"

namespace quellat::demo::testing {
namespace {

using ledger::FieldValue;
using ledger::odbc::Connection;
using quellat::testing::StoreKind;

// The file an SQLite ODBC connection text names.
std::string DatabaseOf(const std::string& connection) {
  const std::size_t at = connection.find("Database=");
  if (at == std::string::npos) throw std::runtime_error("no Database= in " + connection);
  // Nine is the length of "Database=". In "Driver=x;Database=/tmp/a.db;Y=1" the path starts at 18
  // and the next semicolon is at 27, giving nine characters. With no semicolon the length is huge
  // and substr stops at the end of the text.
  const std::size_t from = at + 9;
  return connection.substr(from, connection.find(';', from) - from);
}

std::vector<std::vector<FieldValue>> FileRows(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    // Copied before the close, because the message belongs to the connection.
    const std::string why = sqlite3_errmsg(db);
    sqlite3_close(db);
    throw std::runtime_error(why + " in " + file + ": " + sql);
  }
  std::vector<std::vector<FieldValue>> rows;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::vector<FieldValue>& row = rows.emplace_back();
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) row.push_back(ledger::ColumnValue(stmt, i));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

quellat::testing::StoreCase StoreCaseOf(const DemoPlace& place) {
  return {place.name, place.kind, "numeric(19,4)"};
}

}  // namespace

void PlaceTest::SetUp() {
  // A skip in SetUp keeps the test body from running, so no EmptyDatabases is built for a place
  // that cannot be had.
  if (const auto missing = quellat::testing::MissingFor(GetParam().kind)) GTEST_SKIP() << *missing;
}

std::string Shown(const FieldValue& value, const std::string& declaredType) {
  // The order matters: nulls and misplaced texts are answered first, so AmountOf and NumberOf
  // below see numbers only. A 5 in a TEXT column shows as "number 5", a real 5 in an INTEGER
  // column as "real 5".
  if (value.IsNull()) return "null";
  const bool text = value.kind() == FieldValue::Kind::Text;
  if (declaredType == "TEXT") return text ? "'" + value.text() + "'" : "number " + *ledger::TextOf(value);
  if (text) return "text '" + value.text() + "'";
  if (declaredType == "CURRENCY") return ledger::AmountOf(value, declaredType)->ToText();
  if (declaredType == "DOUBLE") return ledger::NumberText(*ledger::NumberOf(value, declaredType));
  if (value.kind() == FieldValue::Kind::Integer) return std::to_string(value.integer());
  return "real " + ledger::NumberText(value.real());
}

std::vector<DemoPlace> DemoPlaces() {
  return {{"Postgres", StoreKind::PostgresOdbc, true},
          {"SqliteOdbc", StoreKind::SqliteOdbc, false},
          {"SqliteOdbcOneFile", StoreKind::SqliteOdbc, true}};
}

// BillingTables gives each case a database (or pair of files) of its own and removes it
// afterwards; the demo makes its tables itself, so the fixture's are dropped first.
EmptyDatabases::EmptyDatabases(const DemoPlace& place) : kind_(place.kind), tables_(StoreCaseOf(place)) {
  // The drops use the fixture's own two texts rather than daily_: StoreCaseOf does not pass
  // oneFile on, so the fixture's armonthly is where its DailyConnection points.
  master_ = tables_.MasterConnection();
  daily_ = place.oneFile ? master_ : tables_.DailyConnection();
  Exec(tables_.MasterConnection(), "drop table ar");
  Exec(tables_.DailyConnection(), "drop table armonthly");
}

void EmptyDatabases::Exec(const std::string& connection, const std::string& sql) {
  Connection::Open(connection, "the test")->Execute(sql, sql);
}

std::vector<std::vector<FieldValue>> EmptyDatabases::Rows(const std::string& connection,
                                                          const std::string& sql) const {
  if (kind_ == StoreKind::SqliteOdbc) return FileRows(DatabaseOf(connection), sql);
  std::unique_ptr<Connection> reader = Connection::Open(connection, "the test's reader");
  ledger::odbc::Statement& select = reader->Prepared(sql);
  select.Execute(sql);
  std::vector<std::vector<FieldValue>> rows;
  while (select.Fetch(sql)) {
    std::vector<FieldValue>& row = rows.emplace_back();
    for (int i = 0; i < select.Columns(); ++i) row.push_back(select.Value(i, sql));
  }
  return rows;
}

bool EmptyDatabases::Has(const std::string& connection, const std::string& relation) const {
  // to_regclass gives null for an unknown name instead of an error.
  const std::string sql = kind_ == StoreKind::PostgresOdbc
                              ? "select 1 where to_regclass('" + relation + "') is not null"
                              : "select 1 from sqlite_master where name = '" + relation + "'";
  return !Rows(connection, sql).empty();
}

}  // namespace quellat::demo::testing
