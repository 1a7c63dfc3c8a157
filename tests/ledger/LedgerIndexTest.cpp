// daily.mdb is refused at open when armonthly lacks an index that begins with
// armemberacctnum: each member's query would read the whole ledger.
#include <gtest/gtest.h>

#include "ledger/Database.h"
#include "ledger/Engine.h"
#include "ledger/Recordset.h"
#include "ledger/StoreError.h"
#include "tests/support/LedgerFixture.h"

namespace quellat::ledger {
namespace {

using testing::LedgerFixture;
using testing::Schema;

TEST(LedgerIndex, DailyFileNeedsAnIndexLedByTheMemberNumber) {
  struct Case {
    const char* name;
    const char* index;  // made on a ledger that has none; empty for none at all
    bool accepted;
  } cases[] = {
      {"none", "", false},
      {"member and date", "create index a on armonthly (armemberacctnum, architdate)", true},
      {"member alone", "create index a on armonthly (armemberacctnum)", true},
      {"written in capitals", "create index a on armonthly (ARMEMBERACCTNUM, architdate)", true},
      {"unique, with more columns", "create unique index a on armonthly (armemberacctnum, architdate, id)", true},
      {"date first", "create index a on armonthly (architdate, armemberacctnum)", false},
      {"other columns", "create index a on armonthly (aracctnum); create index b on armonthly (architnum)", false},
      {"partial", "create index a on armonthly (armemberacctnum, architdate) where architdate > 0", false},
  };
  for (const Case& c : cases) {
    Schema schema;
    schema.ledgerIndex = false;
    LedgerFixture fixture(schema);
    if (*c.index) fixture.Exec("daily.mdb", c.index);
    try {
      DBEngine().OpenDatabase("daily.mdb");
      EXPECT_TRUE(c.accepted) << c.name << ": opened without the index";
    } catch (const StoreError& error) {
      EXPECT_FALSE(c.accepted) << c.name << ": " << error.Text();
      EXPECT_EQ(error.Number(), 1) << c.name;
      EXPECT_NE(error.Text().find("\"daily.mdb\" has no index on armonthly (armemberacctnum, architdate)"),
                std::string::npos) << error.Text();
      EXPECT_NE(error.Text().find("create index armonthly_member_date on armonthly "
                                  "(armemberacctnum, architdate)"),
                std::string::npos) << error.Text();
    }
  }
}

TEST(LedgerIndex, OnlyTheLedgerFileIsAskedForIt) {
  Schema schema;
  schema.ledgerIndex = false;
  LedgerFixture fixture(schema);
  // The member file, and a ledger file whose table is missing: the query tells that.
  fixture.Exec("master2.mdb", "create table armonthly (armemberacctnum, architdate)");
  EXPECT_NO_THROW(DBEngine().OpenDatabase("master2.mdb"));
  fixture.Exec("daily.mdb", "drop table armonthly");
  auto daily = DBEngine().OpenDatabase("daily.mdb");
  try {
    daily->OpenRecordset("select * from armonthly");
    ADD_FAILURE() << "a missing table was read";
  } catch (const StoreError& error) {
    EXPECT_EQ(error.Text(), "no such table: armonthly in \"daily.mdb\": select * from armonthly");
  }
}

}  // namespace
}  // namespace quellat::ledger
