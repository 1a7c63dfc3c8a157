/*
 * Runs MakeDemoDataOnServer at each of the DemoPlaces and holds the result against the files
 * MakeDemoData writes for the same size and seed. DumpBoth reads a table from both sides with the
 * same select text, and Line writes each row by the file's declared types, so equal strings mean
 * equal rows in equal order. Further tests check that an existing table is refused untouched and
 * that a late failure leaves neither table. Each case builds its own EmptyDatabases before it
 * writes.
 */
#include "demo/DemoServer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ledger/sqlite/Connection.h"
#include "tests/demo/DemoDatabases.h"
#include "tests/demo/TempDir.h"

namespace quellat::demo::testing {
namespace {

using ledger::FieldValue;
using quellat::testing::StoreKind;

// A column as the demo file declares it. The file's type also decides how the server's value is
// shown, since the server declares its own types, such as numeric(19,4) for CURRENCY.
struct Column {
  std::string name;
  std::string declared;
};

// The columns of `table` in a demo file, with their declared types.
std::vector<Column> FileColumns(sqlite3* db, const std::string& table) {
  std::vector<Column> columns;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, ("select name, type from pragma_table_info('" + table + "')").c_str(), -1, &stmt,
                         nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db));
  while (sqlite3_step(stmt) == SQLITE_ROW)
    columns.push_back({reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                       reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1))});
  sqlite3_finalize(stmt);
  return columns;
}

// Names the columns instead of using a star, so both sides give them in the file's order whatever
// order the server's table has.
std::string SelectAll(const std::string& table, const std::vector<Column>& columns) {
  std::string names;
  for (const Column& column : columns) names += (names.empty() ? "" : ", ") + column.name;
  return "select " + names + " from " + table + " order by id";
}

// The row needs a value for each column, in the same order. The closing newline marks one row, and
// the tests count newlines to count rows.
std::string Line(const std::vector<FieldValue>& row, const std::vector<Column>& columns) {
  std::string line;
  for (std::size_t i = 0; i < columns.size(); ++i)
    line += (i ? "," : "") + Shown(row[i], columns[i].declared);
  return line + "\n";
}

// Every row of a table, field by field in id order, in the file and on the server.
struct Dumps {
  std::string file;
  std::string server;
};

Dumps DumpBoth(const std::filesystem::path& file, const std::string& table, const EmptyDatabases& databases,
               const std::string& connection) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    throw std::runtime_error("cannot open " + file.string());
  const std::vector<Column> columns = FileColumns(db, table);
  Dumps dumps;
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, SelectAll(table, columns).c_str(), -1, &stmt, nullptr);
  // One buffer for all rows: each value is overwritten before Line reads it.
  std::vector<FieldValue> row(columns.size());
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    for (std::size_t i = 0; i < columns.size(); ++i) row[i] = ledger::ColumnValue(stmt, static_cast<int>(i));
    dumps.file += Line(row, columns);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  for (const std::vector<FieldValue>& served : databases.Rows(connection, SelectAll(table, columns)))
    dumps.server += Line(served, columns);
  return dumps;
}

// The names of the columns of `table` that hold numeric(19,4), and of its primary key.
std::string ExactColumnsAndKey(const DemoPlace& place, const EmptyDatabases& databases,
                               const std::string& connection, const std::string& table) {
  // The two engines keep this in different catalogs, so each question has two forms that yield the
  // same names. The exact columns come in table order because callers compare the result with a
  // fixed text.
  const bool server = place.kind == StoreKind::PostgresOdbc;
  const std::string exact =
      server
          ? "select column_name from information_schema.columns where table_name = '" + table +
                "' and data_type = 'numeric' and numeric_precision = 19 and numeric_scale = 4 "
                "order by ordinal_position"
          : "select name from pragma_table_info('" + table + "') where type = 'numeric(19,4)' order by cid";
  const std::string key = server ? "select a.attname from pg_index i join pg_attribute a on a.attrelid = "
                                   "i.indrelid and a.attnum = any(i.indkey) where i.indrelid = '" +
                                       table + "'::regclass and i.indisprimary"
                                 : "select name from pragma_table_info('" + table + "') where pk > 0";
  // The result reads like "architbase archittotal | key id"; a table without a primary key would
  // end in "| key".
  std::string names;
  for (const auto& row : databases.Rows(connection, exact)) names += row[0].text() + " ";
  names += "| key";
  for (const auto& row : databases.Rows(connection, key)) names += " " + row[0].text();
  return names;
}

// A suite name of its own, to which the instantiation at the end attaches the places.
class DemoOnServer : public PlaceTest {};

TEST_P(DemoOnServer, WritesTheRowsOfTheDemoFilesOfTheSameSizeAndSeed) {
  struct Case {
    std::string name;
    DemoSize size;
  };
  // At 60 x 24 one statement of 500 rows once bound 8,000 parameters, past what the
  // PostgreSQL driver takes.
  const std::vector<Case> cases = {{"12 x 3", {12, 3, 7}}, {"60 x 24", {60, 24, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyDatabases databases(GetParam());
    const DemoCounts onServer = MakeDemoDataOnServer(databases.Master(), databases.Daily(), c.size);
    TempDir dir;
    const DemoCounts inFiles = MakeDemoData(dir.Path(), c.size);
    EXPECT_EQ(onServer.members, inFiles.members);
    EXPECT_EQ(onServer.entries, inFiles.entries);
    // 36 for the first case and 1,440 for the second.
    EXPECT_EQ(onServer.balanceForwardEntries, c.size.members * c.size.months);

    const Dumps members = DumpBoth(dir / "master2.mdb", "ar", databases, databases.Master());
    EXPECT_EQ(members.server, members.file);
    // Two empty dumps would also be equal; the count shows that all the rows were there to
    // compare.
    EXPECT_EQ(std::count(members.server.begin(), members.server.end(), '\n'), inFiles.members);
    const Dumps ledger = DumpBoth(dir / "daily.mdb", "armonthly", databases, databases.Daily());
    EXPECT_EQ(ledger.server, ledger.file);
    EXPECT_EQ(std::count(ledger.server.begin(), ledger.server.end(), '\n'), inFiles.entries);

    EXPECT_EQ(ExactColumnsAndKey(GetParam(), databases, databases.Master(), "ar"),
              "creditlimit balfwd balcurrent bal130 bal3160 bal6190 bal91120 bal121 | key id");
    EXPECT_EQ(ExactColumnsAndKey(GetParam(), databases, databases.Daily(), "armonthly"),
              "architbase archittotal archittax architsrvchg | key id");
    EXPECT_TRUE(databases.Has(databases.Daily(), "armonthly_member_date"));
  }
}

// What was there stays as it was, and the other table is not made.
TEST_P(DemoOnServer, RefusesATableThatExistsAndWritesNothing) {
  for (const std::string table : {"ar", "armonthly"}) {
    SCOPED_TRACE(table);
    EmptyDatabases databases(GetParam());
    // Where the place has one database, both names refer to the same connection text, and the
    // checks still hold because they go by table name.
    const std::string& holder = table == "ar" ? databases.Master() : databases.Daily();
    const std::string& other = table == "ar" ? databases.Daily() : databases.Master();
    EmptyDatabases::Exec(holder, "create table " + table + " (id integer primary key, note text)");
    EmptyDatabases::Exec(holder, "insert into " + table + " values (1, 'theirs')");
    try {
      MakeDemoDataOnServer(databases.Master(), databases.Daily(), {12, 3, 1});
      ADD_FAILURE() << "made the demo over " << table;
    } catch (const DemoError& e) {
      EXPECT_NE(std::string(e.what()).find(table + " already exists"), std::string::npos) << e.what();
    }
    const auto rows = databases.Rows(holder, "select * from " + table);
    // An assertion that ends the test, since rows[0] below needs a row to exist.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<FieldValue>{FieldValue::Integer(1), FieldValue::Text("theirs")}));
    // The table that was not in the way must be missing too, whichever of the two is written
    // first.
    EXPECT_FALSE(databases.Has(other, table == "ar" ? "armonthly" : "ar"));
  }
}

// The ledger's index cannot be made (another relation has its name) once every row of
// both tables is written: ar, stored by then, goes again, and armonthly is never stored.
TEST_P(DemoOnServer, AFailureWhileWritingLeavesNeitherTableBehind) {
  EmptyDatabases databases(GetParam());
  // The index name is taken through a third table: an existing ar or armonthly would be refused at
  // the start, and the run would never reach the index.
  EmptyDatabases::Exec(databases.Daily(), "create table other (x integer)");
  EmptyDatabases::Exec(databases.Daily(), "create index armonthly_member_date on other (x)");
  try {
    MakeDemoDataOnServer(databases.Master(), databases.Daily(), {60, 24, 3});
    ADD_FAILURE() << "the demo was made";
  } catch (const DemoError& e) {
    // The message names the step, which shows that the run got as far as the index and did not
    // fail earlier for another reason.
    EXPECT_NE(std::string(e.what()).find("creating the ledger index"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(databases.Has(databases.Master(), "ar"));
  EXPECT_FALSE(databases.Has(databases.Daily(), "armonthly"));
  // The clean-up may drop only what the run itself made.
  EXPECT_TRUE(databases.Has(databases.Daily(), "other"));
  // Nothing is left locked or half done: the demo can be made once the name is free.
  EmptyDatabases::Exec(databases.Daily(), "drop table other");
  // Dropping the table took its index along, which frees the name. This second run uses the same
  // databases, so a leftover ar or armonthly would make it refuse.
  EXPECT_EQ(MakeDemoDataOnServer(databases.Master(), databases.Daily(), {12, 3, 1}).members, 12);
}

// PlaceName supplies the last part of each test's name, as in
// Places/DemoOnServer.RefusesATableThatExistsAndWritesNothing/Postgres, so place names must be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Places, DemoOnServer, ::testing::ValuesIn(DemoPlaces()), PlaceName);

}  // namespace
}  // namespace quellat::demo::testing
