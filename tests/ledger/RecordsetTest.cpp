/*
 * Drives a recordset through its life on real database files: open, walk, edit, update and close.
 * `LedgerFixture` creates and fills the files and reads them back independently of the set, so a
 * test can compare what the set reports with what was stored. Calls have an order: `SetField` and
 * `Update` need `Edit` first, fields can be read only while the set stands on a row, and the
 * database must stay open until `Update`. Misuse is expected to throw `StoreError`.
 */
#include "ledger/Recordset.h"

#include <gtest/gtest.h>

#include "ledger/Database.h"
#include "ledger/Engine.h"
#include "ledger/StoreError.h"
#include "tests/support/LedgerFixture.h"

namespace quellat::ledger {
namespace {

using testing::Entry;
using testing::LedgerFixture;
using testing::Schema;

// No entry is added, so the query matches nothing. Asking for the count or the end is still
// allowed; reading a field or moving on throws, because there is no current row.
TEST(Recordset, ASetWithoutRowsIsAtItsEndAtOnce) {
  LedgerFixture fixture;
  auto daily = DBEngine().OpenDatabase("daily.mdb");
  auto set = daily->OpenRecordset("select * from armonthly where armemberacctnum = 1");
  EXPECT_EQ(set->RecordCount(), 0);
  EXPECT_TRUE(set->Eof());
  EXPECT_THROW(set->Field("architdate"), StoreError);
  EXPECT_THROW(set->MoveNext(), StoreError);
}

// The rows go in with 20050500 first, so the expected text proves that the query's order is
// followed and not the order of insertion. The row of 20050410 has nulls to read.
TEST(Recordset, WalksRowsInTheQuerysOrderAndReadsFieldsByName) {
  LedgerFixture fixture;
  fixture.AddEntries({{7, 20050500, "BALFWD", 0, "999"},
                      {7, 20050400, "BALFWD", 0, "100"},
                      {7, 20050410, std::nullopt, std::nullopt, std::nullopt}});
  auto daily = DBEngine().OpenDatabase("daily.mdb");
  auto set = daily->OpenRecordset("select * from armonthly order by architdate");
  EXPECT_EQ(set->RecordCount(), 3);
  std::string seen;
  // Asking for "ARCHITNUM" in capitals checks that field names are matched without regard to case.
  for (; !set->Eof(); set->MoveNext()) {
    seen += std::to_string(set->Field("architdate").integer()) + " " +
            TextOf(set->Field("ARCHITNUM")).value_or("null") + " " +
            (AmountOf(set->Field("archittotal"), "archittotal") ? "amount" : "null") + "; ";
  }
  EXPECT_EQ(seen, "20050400 BALFWD amount; 20050410 null null; 20050500 BALFWD amount; ");
  // After the last `MoveNext` there is no current row to read, while `Eof` still answers. Once the
  // set is closed even `Eof` throws.
  EXPECT_THROW(set->Field("architdate"), StoreError);
  set->Close();
  EXPECT_THROW(set->Eof(), StoreError);
}

// The file's rows with field `index` (0 is the row identity) of row `row` made `value`.
std::string WithField(const std::string& dump, std::size_t row, std::size_t index,
                      const std::string& value) {
  // Splits the dump into lines, replaces one comma-separated field of one line and joins
  // everything again. `row` and `index` must be in range, as neither is checked, and values must
  // hold no comma, which would count as a field boundary.
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = dump.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(dump.substr(at, end - at));
  std::vector<std::string> fields;
  // The last field has no comma after it, so `end` becomes npos and the rest of the line is taken.
  // The step then wraps `at` to 0, which does no harm because the condition ends the loop.
  for (std::size_t at = 0, end = 0; end != std::string::npos; at = end + 1) {
    end = lines[row].find(',', at);
    fields.push_back(lines[row].substr(at, end == std::string::npos ? end : end - at));
  }
  fields[index] = value;
  std::string joined, result;
  for (std::size_t i = 0; i < fields.size(); ++i) joined += (i ? "," : "") + fields[i];
  lines[row] = joined;
  for (const std::string& line : lines) result += line + "\n";
  return result;
}

// Two entries and two filled extra columns give the update something to damage: the other row, and
// fields that were never set. The whole dump is compared, so a stray write to either shows.
TEST(Recordset, UpdateWritesOnlyTheFieldsSetAndIsSeenAtOnce) {
  LedgerFixture fixture;
  fixture.AddEntries({{7, 20050400, "BALFWD", 0, "100"}, {7, 20050500, "BALFWD", 0, "999"}});
  fixture.Exec("daily.mdb", "update armonthly set descr = 'keep me', qty = 42.5");
  const std::string before = fixture.Dump("daily.mdb");

  auto daily = DBEngine().OpenDatabase("daily.mdb");
  auto set = daily->OpenRecordset("select * from armonthly where architdate = 20050500");
  set->Edit();
  // 3000 units are 0.3, as one whole is 10,000 units.
  set->SetField("archittotal", FieldValue::FromMoney(Money::FromUnits(3000)));
  set->SetField("mincode", FieldValue::Integer(0));
  set->Update();
  EXPECT_EQ(AmountOf(set->Field("archittotal"), "archittotal")->ToText(), "0.3");

  // Read through the fixture and not the set, so a value merely remembered by the set would not
  // pass.
  EXPECT_EQ(fixture.Seen("daily.mdb", "select archittotal from armonthly where architdate = 20050500"),
            "real:0.3");
  // Fields 9 and 12 of a row are archittotal and mincode.
  EXPECT_EQ(fixture.Dump("daily.mdb"), WithField(WithField(before, 1, 9, "real:0.3"), 1, 12, "int:0"));
}

// Without `Edit`, both `SetField` and `Update` throw. With an edit pending, closing the database
// makes `Update` throw as well, and a second `Close` is refused.
TEST(Recordset, UpdateNeedsEditAndAnOpenFile) {
  LedgerFixture fixture;
  fixture.AddMember(1234);
  auto master = DBEngine().OpenDatabase("master2.mdb");
  auto set = master->OpenRecordset("select * from ar");
  EXPECT_THROW(set->SetField("balfwd", FieldValue::Integer(0)), StoreError);
  EXPECT_THROW(set->Update(), StoreError);
  set->Edit();
  set->SetField("balfwd", FieldValue::Integer(0));
  master->Close();
  EXPECT_THROW(set->Update(), StoreError);
  EXPECT_THROW(master->Close(), StoreError);
}

// Entry i has date 20050000 + i and total i, and the set runs by descending date, so the walk must
// meet the totals 5000, 4999 and so on down to 1.
TEST(Recordset, RowsBeyondThoseReadAtOpenAreReadByIdentity) {
  LedgerFixture fixture;
  fixture.Exec("daily.mdb",
               "with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) "
               "insert into armonthly (armemberacctnum, architdate, archittotal) "
               "select 7, 20050000 + i, i from n");
  auto daily = DBEngine().OpenDatabase("daily.mdb");
  auto set = daily->OpenRecordset("select * from armonthly order by architdate desc");
  ASSERT_EQ(set->RecordCount(), 5000);
  // Mismatches are counted and checked once at the end, so a broken walk gives one failure instead
  // of thousands.
  std::int64_t expected = 5000, wrong = 0;
  for (; !set->Eof(); set->MoveNext(), --expected) {
    if (set->Field("archittotal").integer() != expected) ++wrong;
    // The row with total 2 is the last but one, far from the rows met first. It must accept an
    // edit, show the new value at once and let the walk go on to the last row.
    if (expected == 2) {
      set->Edit();
      set->SetField("archittotal", FieldValue::Integer(-2));
      set->Update();
      EXPECT_EQ(set->Field("archittotal").integer(), -2);
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(fixture.Seen("daily.mdb", "select archittotal from armonthly where architdate = 20050002"),
            "int:-2");
}

// A column's declared type decides how SQLite stores a number: 0.3 becomes text in a TEXT column
// and stays a real in the others. The amount read back must be the same either way, with and
// without an id primary key.
TEST(Recordset, AmountsRoundTripWhateverTheDeclaredType) {
  struct Case {
    const char* type;
    const char* storedTenth;  // how 0.3 lands in the column
  } cases[] = {{"REAL", "real:0.3"},     {"NUMERIC", "real:0.3"}, {"CURRENCY", "real:0.3"},
               {"INTEGER", "real:0.3"},  {"", "real:0.3"},        {"DOUBLE", "real:0.3"},
               {"TEXT", "text:0.3"}};
  for (const Case& c : cases) {
    for (bool primaryKey : {true, false}) {
      Schema schema;
      schema.amount = c.type;
      schema.primaryKey = primaryKey;
      LedgerFixture fixture(schema);
      fixture.AddMember(1234);
      auto master = DBEngine().OpenDatabase("master2.mdb");
      auto set = master->OpenRecordset("select * from ar where acctnumber = 1234");
      set->Edit();
      set->SetField("balfwd", FieldValue::FromMoney(*Money::FromText("0.3", "t")));
      set->SetField("bal130", FieldValue::FromMoney(*Money::FromText("-30.25", "t")));
      set->SetField("bal121", FieldValue::Integer(0));
      set->Update();
      EXPECT_EQ(fixture.Seen("master2.mdb", "select balfwd from ar"), c.storedTenth) << c.type;
      // A second set is opened so that the amounts come from the file and not from what the first
      // set was given.
      auto again = master->OpenRecordset("select * from ar where acctnumber = 1234");
      EXPECT_EQ(AmountOf(again->Field("balfwd"), "balfwd")->ToText(), "0.3") << c.type;
      EXPECT_EQ(AmountOf(again->Field("bal130"), "bal130")->ToText(), "-30.25") << c.type;
      EXPECT_EQ(AmountOf(again->Field("bal121"), "bal121")->ToText(), "0") << c.type;
    }
  }
}

}  // namespace
}  // namespace quellat::ledger
