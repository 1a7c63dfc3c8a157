// Sets opened on queries that differ only in their values share one prepared statement,
// and read at open only the fields that earlier sets of the same table were asked for.
// Neither may change what a set holds.
#include <gtest/gtest.h>

#include "ledger/Database.h"
#include "ledger/Engine.h"
#include "ledger/Recordset.h"
#include "ledger/StoreError.h"
#include "tests/support/LedgerFixture.h"

namespace quellat::ledger {
namespace {

using testing::LedgerFixture;

// `fields` of every row of the set, as text, rows joined by " | ".
std::string Rows(Database& db, const std::string& sql, std::initializer_list<const char*> fields) {
  std::string seen;
  for (auto set = db.OpenRecordset(sql); !set->Eof(); set->MoveNext()) {
    std::string row;
    for (const char* field : fields)
      row += (row.empty() ? "" : " ") + TextOf(set->Field(field)).value_or("null");
    seen += (seen.empty() ? "" : " | ") + row;
  }
  return seen;
}

TEST(RecordsetReuse, QueriesThatDifferOnlyInValuesSelectWhatTheySay) {
  LedgerFixture fixture;
  fixture.AddMember(1234);
  fixture.AddEntries({{1234, 20050400, "BALFWD", 0, "100"},
                      {1234, 20050410, "O'BRIEN", 4000, "50"},
                      {1234, 20050415, "*VOID", 4000, "25"},
                      {1234.5, 20050500, "BALFWD", 0, "7"},
                      {77, 20050600, "1001", 4000, "-3"}});
  auto daily = DBEngine().OpenDatabase("daily.mdb");
  auto master = DBEngine().OpenDatabase("master2.mdb");
  struct Case {
    Database& db;
    std::string sql;
    const char* rows;
  } cases[] = {
      {*daily, "select * from armonthly where armemberacctnum = 1234 and architdate between 20050400 and 20050632 order by architdate", "100 | 50 | 25"},
      {*daily, "select * from armonthly where armemberacctnum = 1234.5 and architdate between 20050400 and 20050632 order by architdate", "7"},
      {*daily, "select * from armonthly where armemberacctnum = 1234 and architdate between 20050411 and 20050632 order by architdate", "25"},
      {*daily, "select * from armonthly where armemberacctnum = 1234 and architdate between 20050400 and 20050632 and left$(architnum,1) <> '*' order by architdate", "100 | 50"},
      {*daily, "select * from armonthly where architnum = 'O''BRIEN'", "50"},
      {*daily, "select * from armonthly where architnum = 'BALFWD' order by architdate desc", "7 | 100"},
      {*daily, "select * from armonthly where archittotal = -3", "-3"},
      {*daily, "select * from armonthly where archittotal < -2.5e0", "-3"},
      {*daily, "select * from armonthly where archittotal = .5E2", "50"},
      {*daily, "select * from armonthly where architdate = 20050410 -- and a comment", "50"},
      // A parameter of the caller's own is left alone: it has no value.
      {*daily, "select * from armonthly where armemberacctnum = ?", ""},
      // Digits inside a name are no number.
      {*master, "select * from ar where bal130 = 13 and acctnumber = 1234", "1234"},
  };
  for (int pass = 1; pass <= 2; ++pass)
    for (const Case& c : cases) {
      const bool ledger = &c.db == daily.get();
      EXPECT_EQ(Rows(c.db, c.sql, {ledger ? "archittotal" : "acctnumber"}), c.rows)
          << "pass " << pass << ": " << c.sql;
    }
}

TEST(RecordsetReuse, AFieldNotReadAtOpenIsReadWithItsRow) {
  LedgerFixture fixture;
  fixture.Exec("daily.mdb", "create table learning (a INTEGER, b TEXT, c REAL); "
                            "insert into learning values (1, 'x', 10.5), (2, 'y', 20), (3, null, null)");
  auto daily = DBEngine().OpenDatabase("daily.mdb");
  const std::string sql = "select * from learning where a >= 1 order by a";
  // Each set is asked for a field more than the sets before it.
  EXPECT_EQ(Rows(*daily, sql, {"a"}), "1 | 2 | 3");
  EXPECT_EQ(Rows(*daily, sql, {"a", "c"}), "1 10.5 | 2 20 | 3 null");
  EXPECT_EQ(Rows(*daily, sql, {"c", "b", "a"}), "10.5 x 1 | 20 y 2 | null null 3");
  EXPECT_EQ(Rows(*daily, "select * from learning where a >= 2 order by a", {"a", "b", "c"}),
            "2 y 20 | 3 null null");

  // A change reads back at once, and a field not set still reads as stored.
  auto set = daily->OpenRecordset("select * from learning where a = 2");
  set->Edit();
  set->SetField("b", FieldValue::Text("z"));
  set->Update();
  EXPECT_EQ(set->Field("b").text(), "z");
  EXPECT_EQ(TextOf(set->Field("c")), "20");
  EXPECT_EQ(Rows(*daily, sql, {"b"}), "x | z | null");
}

TEST(RecordsetReuse, ARowDeletedBeforeItsFieldsAreReadIsTold) {
  // A table no set of this program has read before, so that its fields are left out at open.
  static int tables = 0;
  const std::string table = "vanishing" + std::to_string(++tables);
  LedgerFixture fixture;
  fixture.Exec("daily.mdb", "create table " + table + " (a INTEGER, b TEXT); insert into " + table +
                                " values (1, 'x')");
  auto daily = DBEngine().OpenDatabase("daily.mdb");
  auto set = daily->OpenRecordset("select * from " + table + " where a = 1");
  fixture.Exec("daily.mdb", "delete from " + table);
  try {
    set->Field("b");
    ADD_FAILURE() << "a deleted row was read";
  } catch (const StoreError& error) {
    EXPECT_EQ(error.Number(), 12);
    EXPECT_NE(error.Text().find("deleted by another program"), std::string::npos) << error.Text();
  }
}

TEST(RecordsetReuse, ARefusedQueryIsNamedAsGiven) {
  LedgerFixture fixture;
  auto daily = DBEngine().OpenDatabase("daily.mdb");
  for (int pass = 1; pass <= 2; ++pass) {
    try {
      daily->OpenRecordset("select * from armonthly where nosuchfield = 5");
      ADD_FAILURE() << "the query was taken";
    } catch (const StoreError& error) {
      EXPECT_EQ(error.Number(), 1);
      EXPECT_EQ(error.Text(), "no such column: nosuchfield in \"daily.mdb\": "
                              "select * from armonthly where nosuchfield = 5");
    }
  }
}

}  // namespace
}  // namespace quellat::ledger
