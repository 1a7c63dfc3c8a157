// What each engine's Dialect and the drivers' catalog give the ODBC store, on SQLite files
// and on a PostgreSQL server: table shapes, the index check, the checked update, the
// tables of Quellat's own, and each engine's write scope.
#include "ledger/odbc/Dialect.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <thread>

#include "ledger/StoreError.h"
#include "ledger/odbc/OdbcConnection.h"
#include "ledger/odbc/TableShape.h"
#include "tests/support/BillingTables.h"

namespace quellat::ledger::odbc {
namespace {

using testing::BillingTables;
using testing::StoreCase;
using testing::StoreKind;

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : " ") + item;
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Shown(const FieldValue& value) {
  if (value.IsNull()) return "null";
  if (value.kind() == FieldValue::Kind::Text) return value.text();
  return AmountOf(value, "test")->ToText();
}

// The rows `sql` gives, "a b | c d".
std::string Rows(Connection& connection, const std::string& sql) {
  Statement& select = connection.Prepared(sql);
  select.Execute(sql);
  std::vector<std::string> rows;
  while (select.Fetch(sql)) {
    std::vector<std::string> row;
    for (int i = 0; i < select.Columns(); ++i) row.push_back(Shown(select.Value(i, sql)));
    rows.push_back(Joined(row));
  }
  std::string text;
  for (const std::string& row : rows) text += (text.empty() ? "" : " | ") + row;
  return text;
}

std::string ErrorText(const std::function<void()>& action) {
  try {
    action();
  } catch (const StoreError& error) {
    return error.Text();
  }
  return "no StoreError";
}

// SQLite files through their driver, and a PostgreSQL database.
std::vector<StoreCase> Engines() { return {testing::StoreCases().at(1), testing::StoreCases().at(2)}; }

class DialectTest : public ::testing::TestWithParam<StoreCase> {
 protected:
  void SetUp() override {
    if (const auto missing = testing::MissingFor(GetParam().kind)) GTEST_SKIP() << *missing;
    tables_ = std::make_unique<BillingTables>(GetParam());
    connection_ = Connection::Open(tables_->MasterConnection(), "master2");
  }
  bool OnServer() const { return GetParam().kind == StoreKind::PostgresOdbc; }
  void Exec(const std::string& sql) { tables_->Exec(BillingFile::Master, sql); }
  Connection& Db() { return *connection_; }
  const Dialect& TheDialect() { return Dialect::Of(Db()); }

  std::unique_ptr<BillingTables> tables_;
  std::unique_ptr<Connection> connection_;
};

// A key declared in another order than its columns keeps its order; a name with "_" is
// not taken as a pattern that another table's name matches.
TEST_P(DialectTest, TableShapesComeFromTheCatalog) {
  Exec(
      "create table shape_x (a integer, b varchar(20), amount numeric(19,4), \"Ratio\" double precision, "
      "primary key (b, a))");
  Exec("create table shapeyx (c integer primary key, decoy integer)");
  const TableShape shape = ReadTableShape(Db(), "shape_x", {"A", "amount", "ratio"});
  EXPECT_EQ(shape.name, "\"shape_x\"");
  EXPECT_EQ(Joined(shape.identity), "\"b\" \"a\"");
  EXPECT_EQ(Joined(shape.fields), "\"a\" \"amount\" \"Ratio\"");
  EXPECT_EQ(shape.wholeNumbers, (std::vector<bool>{true, false, false}));
  // PostgreSQL's types are those a parameter is cast to; SQLite's are as declared.
  EXPECT_EQ(Lower(Joined(shape.identityTypes)), OnServer() ? "varchar int4" : "varchar(20) integer");
  EXPECT_EQ(Lower(Joined(shape.types)),
            OnServer() ? "int4 numeric float8" : "integer numeric(19,4) double precision");

  EXPECT_NE(ErrorText([&] { ReadTableShape(Db(), "shape_x", {"decoy"}); }).find("no such field: decoy"),
            std::string::npos);
  EXPECT_NE(ErrorText([&] { ReadTableShape(Db(), "no_table", {"a"}); }).find("no such table: no_table"),
            std::string::npos);
}

// Without a primary key a row of a file is named by its rowid; a server's table is
// refused with the statement that gives it a key, and is read once that has run.
TEST_P(DialectTest, ATableWithoutAPrimaryKey) {
  Exec("create table keyless (a integer, b text)");
  Exec("insert into keyless (a, b) values (1, 'x')");
  if (!OnServer()) {
    const TableShape shape = ReadTableShape(Db(), "keyless", {"a"});
    EXPECT_EQ(Joined(shape.identity), "_rowid_");
    return;
  }
  const std::string refusal = ErrorText([&] { ReadTableShape(Db(), "keyless", {"a"}); });
  EXPECT_NE(refusal.find("keyless in master2"), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("has no primary key"), std::string::npos) << refusal;
  const std::size_t statement = refusal.find("alter table ");
  ASSERT_NE(statement, std::string::npos) << refusal;
  Exec(refusal.substr(statement));
  const TableShape shape = ReadTableShape(Db(), "keyless", {"a"});
  EXPECT_EQ(Joined(shape.identity), "\"quellat_id\"");
  EXPECT_EQ(Rows(Db(), "select quellat_id, a from keyless"), "1 1");
}

// Only an index led by the member's number that covers every row serves the ledger query.
TEST_P(DialectTest, SeesAnIndexLedByAColumn) {
  struct Case {
    const char* name;
    const char* index;  // on ledger (id, ArMemberAcctNum, architdate); empty for none
    bool found;
  };
  const Case cases[] = {
      {"led by the member", "create index ledger_i on ledger (ArMemberAcctNum, architdate)", true},
      {"led by the date", "create index ledger_i on ledger (architdate, ArMemberAcctNum)", false},
      {"partial", "create index ledger_i on ledger (ArMemberAcctNum) where architdate > 20050000", false},
      {"an expression", "create index ledger_i on ledger ((ArMemberAcctNum + 1))", false},
      {"none", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("drop table if exists ledger");
    Exec(
        "create table ledger (id integer primary key, ArMemberAcctNum double precision, architdate integer)");
    if (*c.index) Exec(c.index);
    EXPECT_EQ(TheDialect().HasIndexLedBy(Db(), "ledger", "armemberacctnum"), c.found);
  }
}

// A row is written only while it holds its key, a null key only while it holds null.
TEST_P(DialectTest, CheckedUpdateWritesOnlyRowsThatHoldTheirKey) {
  Exec("create table checked (id integer primary key, k varchar(20), v numeric(19,4))");
  Exec("insert into checked (id, k, v) values (1, null, 0), (2, 'a', 0), (3, 'b', 0), (4, null, 0)");
  const TableShape shape = ReadTableShape(Db(), "checked", {"k", "v"});
  Statement& update = Db().Prepared(TheDialect().CheckedUpdate(shape, {"k"}, {"v"}, 4));
  const std::vector<std::vector<FieldValue>> rows = {
      {FieldValue::Integer(1), FieldValue(), FieldValue::Integer(5)},
      {FieldValue::Integer(2), FieldValue::Text("a"), FieldValue::Integer(6)},
      {FieldValue::Integer(3), FieldValue::Text("x"), FieldValue::Integer(7)},
      {FieldValue::Integer(4), FieldValue::Text("b"), FieldValue::Integer(8)},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) update.BindAll(i * 3, rows[i]);
  update.Execute("the checked update");
  EXPECT_EQ(update.RowCount("the checked update"), 2);
  EXPECT_EQ(Rows(Db(), "select id, v from checked order by id"), "1 5 | 2 6 | 3 0 | 4 0");
}

INSTANTIATE_TEST_SUITE_P(Engines, DialectTest, ::testing::ValuesIn(Engines()),
                         [](const ::testing::TestParamInfo<StoreCase>& info) { return info.param.name; });

// A write on the server holds the rows it locks, waits for another program's lock only as
// long as it is told, and sees one snapshot: each failure says which it was.
TEST(ServerDialect, LocksAndSnapshotFailWithStatesThatSayWhich) {
  const StoreCase server = testing::StoreCases().at(2);
  if (const auto missing = testing::MissingFor(server.kind)) GTEST_SKIP() << *missing;
  BillingTables tables(server);
  tables.AddMember(1001);
  auto store = Connection::Open(tables.MasterConnection(), "master2");
  auto other = Connection::Open(tables.MasterConnection(), "another program");
  const Dialect& dialect = Dialect::Of(*store);
  dialect.PrepareSession(*store);
  const std::string lock = "select id from ar where acctnumber = 1001 for update";

  other->SetAutocommit(false);
  other->Execute(lock, "locking a member");
  dialect.BeginWrite(*store, "beginning");
  dialect.WaitForLocks(*store, std::chrono::milliseconds(50));
  EXPECT_THROW(store->Execute(lock, "locking the member"), StoreError);
  EXPECT_TRUE(dialect.LockedByAnother(store->LastState())) << store->LastState();
  EXPECT_FALSE(dialect.ChangedMeanwhile(store->LastState()));
  dialect.AbandonWrite(*store, true);
  other->EndTransaction(false, "releasing the lock");

  dialect.BeginWrite(*store, "beginning");
  EXPECT_EQ(Rows(*store, "select balfwd from ar where acctnumber = 1001"), "11");  // the snapshot
  other->Execute("update ar set balfwd = 12 where acctnumber = 1001", "changing the member");
  other->EndTransaction(true, "committing the change");
  EXPECT_THROW(store->Execute("update ar set balfwd = 20 where acctnumber = 1001", "writing"), StoreError);
  EXPECT_TRUE(dialect.ChangedMeanwhile(store->LastState())) << store->LastState();
  dialect.AbandonWrite(*store, true);
  EXPECT_TRUE(store->Autocommit());
  EXPECT_EQ(Rows(*store, "select balfwd from ar where acctnumber = 1001"), "12");
}

// A write on a file takes the whole file at once, and gives it back when abandoned.
TEST(FileDialect, AWriteHoldsTheWholeFileUntilAbandoned) {
  const StoreCase files = testing::StoreCases().at(1);
  if (const auto missing = testing::MissingFor(files.kind)) GTEST_SKIP() << *missing;
  BillingTables tables(files);
  tables.AddMember(1001);
  std::string quick = tables.MasterConnection();
  quick.replace(quick.find("Timeout=5000"), 12, "Timeout=50");
  auto store = Connection::Open(tables.MasterConnection(), "master2");
  auto other = Connection::Open(quick, "another program");
  const Dialect& dialect = Dialect::Of(*store);

  dialect.BeginWrite(*store, "taking the write lock of master2");
  EXPECT_THROW(dialect.BeginWrite(*other, "another program's write"), StoreError);
  dialect.AbandonWrite(*store, true);
  dialect.BeginWrite(*other, "another program's write");
  dialect.CommitWrite(*other, "another program's commit");
}

}  // namespace
}  // namespace quellat::ledger::odbc
