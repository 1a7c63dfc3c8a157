/*
 * Writes rows through ServerInsert into a new table, reads them back and compares the two as text,
 * on the places that Engines picks. RoundTrip does the work for both tests: it builds the table
 * from kColumns, adds the rows, finishes the insert, and renders the rows given and the rows held
 * with the same Line function. A difference between the two strings thus means a lost, doubled,
 * reordered or altered value, as far as Shown tells values apart.
 */
#include "demo/ServerInsert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ledger/odbc/OdbcConnection.h"
#include "tests/demo/DemoDatabases.h"

namespace quellat::demo::testing {
namespace {

using ledger::FieldValue;
using quellat::testing::StoreKind;

// The table's columns in the engine's types, and as the demo files would declare them.
const std::vector<std::pair<ServerColumn, std::string>> kColumns = {
    {{"id", "integer"}, "INTEGER"},
    {{"amount", "numeric(19,4)"}, "CURRENCY"},
    {{"number", "double precision"}, "DOUBLE"},
    {{"word", "text"}, "TEXT"},
};

// The row must have a value for each entry of kColumns, in that order; a shorter row would be read
// past its end.
std::string Line(const std::vector<FieldValue>& row) {
  std::string line;
  for (std::size_t i = 0; i < kColumns.size(); ++i)
    line += (i ? "," : "") + Shown(row[i], kColumns[i].second);
  return line + "\n";
}

class ServerInsertOn : public PlaceTest {
 protected:
  // Inserts `rows` into a new table and gives what the table then holds, and what the
  // rows were, one line a row.
  static std::pair<std::string, std::string> RoundTrip(const std::vector<std::vector<FieldValue>>& rows) {
    EmptyDatabases databases(GetParam());
    std::unique_ptr<ledger::odbc::Connection> connection =
        ledger::odbc::Connection::Open(databases.Master(), "the test's writer");
    const bool server = GetParam().kind == StoreKind::PostgresOdbc;
    std::vector<ServerColumn> columns;
    std::string create;
    for (const auto& [column, declared] : kColumns) {
      // Only the PostgreSQL table keeps double precision; elsewhere that column is declared real.
      columns.push_back({column.name, server || column.type != "double precision" ? column.type : "real"});
      create += (create.empty() ? "" : ", ") + columns.back().name + " " + columns.back().type;
    }
    connection->Execute("create table t (" + create + ")", "creating t");
    const std::unique_ptr<ServerInsert> insert = ServerInsert::For(*connection, "t", columns);
    for (const auto& row : rows) insert->Add(row);
    insert->Finish();
    std::string given;
    for (const auto& row : rows) given += Line(row);
    std::string held;
    // The table is read in id order while the given text keeps the caller's order, so callers must
    // pass rows with ascending ids.
    for (const auto& row :
         databases.Rows(databases.Master(), "select id, amount, number, word from t order by id"))
      held += Line(row);
    return {held, given};
  }
};

TEST_P(ServerInsertOn, EveryValueArrivesAsItWasGiven) {
  const std::vector<std::string> words = {
      "plain",    "",           "NULL",    "null", "with \"quotes\"", "back\\slash",    "ends in \\", "a, b",
      "{braces}", "  blanks  ", "O'Brien", "\"",   "Zürich 東京",     "tab\tand\nline", "0123",       "1e5",
      "(1,2)",    "\\\"",
  };
  const std::vector<FieldValue> numbers = {
      FieldValue::Real(1234.5),
      FieldValue::Real(1000.1),
      FieldValue::Real(0.1 + 0.2),
      FieldValue::Integer(-7),
      FieldValue::Real(-0.0001),
      FieldValue::Real(123456789012.25),
      FieldValue(),
      FieldValue::Integer(1 << 30),
      FieldValue::Real(1e-7),
  };
  std::vector<std::vector<FieldValue>> rows;
  // One row more than there are words, so the last, i = 18, has a null text; its number is
  // numbers[18 % 9], 1234.5 again.
  for (std::size_t i = 0; i < words.size() + 1; ++i) {
    const FieldValue number = numbers[i % numbers.size()];
    // The null is chosen before odd or even: i = 7 gives 86.38, i = 8 gives -3, and i = 9 gives
    // null although it is odd.
    const FieldValue amount = i % 5 == 4 ? FieldValue()
                              : i % 2    ? FieldValue::Real(12.34 * i)
                                         : FieldValue::Integer(-3);
    rows.push_back({FieldValue::Integer(static_cast<std::int64_t>(i)), amount, number,
                    i < words.size() ? FieldValue::Text(words[i]) : FieldValue()});
  }
  const auto [held, given] = RoundTrip(rows);
  EXPECT_EQ(held, given);
}

// Chunks end on every side of a row: none lost, none doubled, the order kept, on each
// engine past several of its statements.
TEST_P(ServerInsertOn, RowsOfManyStatementsAllArriveInOrder) {
  std::vector<std::vector<FieldValue>> rows;
  // Lengths cycle through 2,000 to 2,006 and letters through the alphabet, so neighbouring rows
  // differ in both; together they make about 6 MB of text.
  for (std::int64_t id = 1; id <= 3'000; ++id)
    rows.push_back({FieldValue::Integer(id), FieldValue::Real(static_cast<double>(id) / 100),
                    FieldValue::Real(static_cast<double>(id) + 0.5),
                    FieldValue::Text(std::string(static_cast<std::size_t>(2'000 + id % 7), 'a' + id % 26))});
  const auto [held, given] = RoundTrip(rows);
  EXPECT_EQ(held.size(), given.size());
  // Compared as a bool, since EXPECT_EQ would print both texts, megabytes long, on a failure.
  EXPECT_TRUE(held == given) << "the rows held differ from the rows given";
}

// One place of each engine: the insert sees one database.
std::vector<DemoPlace> Engines() {
  std::vector<DemoPlace> engines;
  for (const DemoPlace& place : DemoPlaces())
    if (place.kind == StoreKind::PostgresOdbc || !place.oneFile) engines.push_back(place);
  return engines;
}

INSTANTIATE_TEST_SUITE_P(Engines, ServerInsertOn, ::testing::ValuesIn(Engines()), PlaceName);

}  // namespace
}  // namespace quellat::demo::testing
