// The store selects the members and ledger entries the query texts say, on SQLite, with
// fix and left$, whatever the declared types of the account and date columns.
#include <gtest/gtest.h>

#include "ledger/LedgerQueries.h"
#include "ledger/LedgerStore.h"
#include "ledger/sqlite/SqliteStore.h"
#include "tests/support/LedgerFixture.h"

namespace quellat::ledger {
namespace {

using testing::LedgerFixture;
using testing::Schema;

// Of SelectMembers' and SelectAccount's rows alike.
template <typename Row>
std::string Accounts(const std::vector<Row>& rows) {
  std::string seen;
  for (const Row& row : rows) seen += (seen.empty() ? "" : " ") + TextOf(row.acctnumber).value_or("null");
  return seen;
}

std::string Totals(const std::vector<LedgerEntry>& entries) {
  std::string seen;
  for (const LedgerEntry& entry : entries)
    seen += (seen.empty() ? "" : " ") + TextOf(entry.rewritten[kArchittotal]).value_or("null");
  return seen;
}

TEST(Selection, MemberSelectionsOfEachKindOfRun) {
  struct Case {
    std::string sql;
    std::optional<double> account;  // the single-account run's number, read by SelectAccount too
    const char* selects;
  } cases[] = {
      {BatchSelectionSql(RunMode::AllAccounts), {}, "1234 1234.5 1 1.5"},
      {BatchSelectionSql(RunMode::MasterAccounts), {}, "1234 1"},
      {BatchSelectionSql(RunMode::SubAccounts), {}, "1234.5 1.5"},
      {SingleAccountSelectionSql(1234.5), 1234.5, "1234.5"},
      {SingleAccountSelectionSql(1234), 1234, "1234"},
      {SingleAccountSelectionSql(0.5), 0.5, "0.5"},
      {SingleAccountSelectionSql(0), 0, "0"},
      {SingleAccountSelectionSql(99), 99, ""},
      // Digits inside a name are no number; a comment ends the text.
      {"select * from ar where bal130 = 13 and acctnumber = 1234 -- and more", {}, "1234"},
      {"SELECT * FROM ar WHERE acctnumber < 1 ORDER BY acctnumber DESC", {}, "0.99 0.5 0 -3"},
  };
  for (const char* accountType : {"DOUBLE", "NUMERIC", "REAL", "INTEGER", ""}) {
    Schema schema;
    schema.account = accountType;
    LedgerFixture fixture(schema);
    for (double account : {1234.0, 1234.5, 0.5, 0.0, 1.0, 1.5, 0.99, -3.0}) fixture.AddMember(account);
    auto store = OpenSqliteStore();
    for (const Case& c : cases) {
      EXPECT_EQ(Accounts(store->SelectMembers(c.sql)), c.selects) << accountType << ": " << c.sql;
      if (c.account) {
        EXPECT_EQ(Accounts(store->SelectAccount(*c.account)), c.selects) << accountType << ": " << c.sql;
      }
    }
  }
}

TEST(Selection, LedgerRangeAndStarredEntries) {
  struct Case {
    double account;
    std::int32_t start;
    double cutoff;
    LedgerWalkVariant variant;
    const char* totals;
  } cases[] = {
      {1234, 20050400, 20050632, LedgerWalkVariant::Batch, "2 3 4 5"},
      // A field without a value begins with no "*", so the single-account walk takes it.
      {1234, 20050400, 20050632, LedgerWalkVariant::Single, "2 4 5"},
      {1234.5, 20050400, 20050632, LedgerWalkVariant::Batch, "7"},
      {1234, 20050416, 20050700, LedgerWalkVariant::Batch, "4 5 6"},
      {1234, 20050416, 20050700.5, LedgerWalkVariant::Single, "4 5 6"},
      {1234, 20050401, 20050415, LedgerWalkVariant::Single, ""},
      {1234, 20050331, 20050331, LedgerWalkVariant::Batch, "1"},
      {99, 20050000, 20059999, LedgerWalkVariant::Batch, ""},
  };
  for (const char* dateType : {"INTEGER", "DOUBLE", "NUMERIC", ""}) {
    Schema schema;
    schema.date = dateType;
    LedgerFixture fixture(schema);
    fixture.AddEntries({{1234, 20050415, "*VOID", 4000, "3"},
                        {1234, 20050331, "1", 4000, "1"},
                        {1234, 20050400, "BALFWD", 0, "2"},
                        {1234, 20050416, std::nullopt, 4000, "4"},
                        {1234, 20050700, "BALFWD", 0, "6"},
                        {1234, 20050631, "1002", 4000, "5"},
                        {1234.5, 20050500, "BALFWD", 0, "7"}});
    auto store = OpenSqliteStore();
    // Twice, one read after another: the statements are kept, their values are not.
    for (int pass = 1; pass <= 2; ++pass)
      for (const Case& c : cases)
        EXPECT_EQ(Totals(store->ReadEntries(c.account, c.start, c.cutoff, c.variant)), c.totals)
            << dateType << " pass " << pass << ": " << c.account << " " << c.start << " " << c.cutoff;
  }
}

}  // namespace
}  // namespace quellat::ledger
