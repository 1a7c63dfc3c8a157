// The query texts select what they say on SQLite, with fix and left$.
#include <gtest/gtest.h>

#include "ledger/Database.h"
#include "ledger/Engine.h"
#include "ledger/LedgerQueries.h"
#include "ledger/Recordset.h"
#include "tests/support/LedgerFixture.h"

namespace quellat::ledger {
namespace {

using testing::LedgerFixture;

std::string Selected(Database& db, const std::string& sql, std::string_view field) {
  std::string seen;
  for (auto set = db.OpenRecordset(sql); !set->Eof(); set->MoveNext())
    seen += (seen.empty() ? "" : " ") + TextOf(set->Field(field)).value_or("null");
  return seen;
}

TEST(Selection, MemberSelectionsOfEachKindOfRun) {
  LedgerFixture fixture;
  for (double account : {1234.0, 1234.5, 0.5, 0.0, 1.0, 1.5, 0.99, -3.0}) fixture.AddMember(account);
  auto master = DBEngine().OpenDatabase("master2.mdb");
  struct Case {
    std::string sql;
    const char* selects;
  } cases[] = {
      {BatchSelectionSql(RunMode::AllAccounts), "1234 1234.5 1 1.5"},
      {BatchSelectionSql(RunMode::MasterAccounts), "1234 1"},
      {BatchSelectionSql(RunMode::SubAccounts), "1234.5 1.5"},
      {SingleAccountSelectionSql(1234.5), "1234.5"},
      {SingleAccountSelectionSql(0.5), "0.5"},
      {SingleAccountSelectionSql(99), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Selected(*master, c.sql, "acctnumber"), c.selects) << c.sql;
}

TEST(Selection, LedgerRangeAndStarredEntries) {
  LedgerFixture fixture;
  fixture.AddEntries({{1234, 20050331, "1", 4000, "1"},
                      {1234, 20050400, "BALFWD", 0, "2"},
                      {1234, 20050415, "*VOID", 4000, "3"},
                      {1234, 20050416, std::nullopt, 4000, "4"},
                      {1234, 20050631, "1002", 4000, "5"},
                      {1234, 20050700, "BALFWD", 0, "6"},
                      {1234.5, 20050500, "BALFWD", 0, "7"}});
  auto daily = DBEngine().OpenDatabase("daily.mdb");
  EXPECT_EQ(Selected(*daily, LedgerSql(1234, 20050400, 20050632, LedgerWalkVariant::Batch), "archittotal"),
            "2 3 4 5");
  // A field without a value begins with no "*", so the single-account walk takes it.
  EXPECT_EQ(Selected(*daily, LedgerSql(1234, 20050400, 20050632, LedgerWalkVariant::Single), "archittotal"),
            "2 4 5");
  EXPECT_EQ(Selected(*daily, LedgerSql(1234.5, 20050400, 20050632, LedgerWalkVariant::Batch), "archittotal"),
            "7");
}

}  // namespace
}  // namespace quellat::ledger
