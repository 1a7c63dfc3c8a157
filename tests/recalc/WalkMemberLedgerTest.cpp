#include "recalc/WalkMemberLedger.h"

#include <gtest/gtest.h>

#include <vector>

#include "ledger/Engine.h"
#include "ledger/StoreError.h"
#include "tests/support/LedgerFixture.h"
#include "tests/support/ScriptedOperator.h"

namespace quellat::recalc {
namespace {

using testing::Entry;
using testing::LedgerFixture;
using testing::ScriptedOperator;

struct WalkResult {
  bool hasEntries;
  std::string total;    // runningTotal afterwards
  std::string picture;  // the member's ledger afterwards, "*" after each rewritten entry
  std::size_t yields;
};

WalkResult Walk(LedgerFixture& fixture, double account, std::int32_t start, double cutoff,
                LedgerWalkVariant variant) {
  WindowState state;
  GoLocals locals;
  ScriptedOperator op;
  state.dailyDb = ledger::DBEngine().OpenDatabase("daily.mdb");
  state.startDate = start;
  state.cutoffDate = cutoff;
  locals.accountNumber = account;
  locals.runningTotal = ledger::Money::FromUnits(420000);  // a walk without entries keeps it
  bool hasEntries = WalkMemberLedger(state, locals, op, variant);
  return {hasEntries, locals.runningTotal.ToText(), fixture.Picture(account), op.YieldCount()};
}

const std::vector<Entry> kWorkedExample = {
    {1234, 20050400, "BALFWD", 0, "100"}, {1234, 20050410, "1001", 4000, "50"},
    {1234, 20050420, "1002", 4000, "-30"}, {1234, 20050500, "BALFWD", 0, "999"},
    {1234, 20050505, "1003", 4000, "10"},  {1234, 20050600, "BALFWD", 0, "500"},
};

const std::vector<Entry> kNoOpeningOnStartDate = {
    {1234, 20050410, "1001", 4000, "50"},
    {1234, 20050500, "BALFWD", 0, "999"},
    {1234, 20050505, "1003", 4000, "10"},
};

struct WalkCase {
  const char* name;
  std::vector<Entry> entries;
  LedgerWalkVariant variant;
  std::int32_t start;
  const char* total;
  const char* picture;
};

class WalkMemberLedgerCases : public ::testing::TestWithParam<WalkCase> {};

TEST_P(WalkMemberLedgerCases, WalksAndRewrites) {
  const WalkCase& c = GetParam();
  LedgerFixture fixture;
  for (const Entry& e : c.entries) fixture.AddEntries({e});
  WalkResult result = Walk(fixture, 1234, c.start, 20050632, c.variant);
  EXPECT_TRUE(result.hasEntries);
  EXPECT_EQ(result.total, c.total);
  EXPECT_EQ(result.picture, c.picture);
}

constexpr auto Single = LedgerWalkVariant::Single;
constexpr auto Batch = LedgerWalkVariant::Batch;

INSTANTIATE_TEST_SUITE_P(
    Ledgers, WalkMemberLedgerCases,
    ::testing::Values(
        WalkCase{"WorkedExampleSingle", kWorkedExample, Single, 20050400, "130",
                 "20050400 BALFWD 100 | 20050410 1001 50 | 20050420 1002 -30 | "
                 "20050500 BALFWD 120* | 20050505 1003 10 | 20050600 BALFWD 130*"},
        WalkCase{"WorkedExampleBatch", kWorkedExample, Batch, 20050400, "130",
                 "20050400 BALFWD 100 | 20050410 1001 50 | 20050420 1002 -30 | "
                 "20050500 BALFWD 120* | 20050505 1003 10 | 20050600 BALFWD 130*"},
        WalkCase{"SingleRulesOutTheOpeningWhenTheFirstEntryIsNotOnTheStartDate",
                 kNoOpeningOnStartDate, Single, 20050400, "60",
                 "20050410 1001 50 | 20050500 BALFWD 50* | 20050505 1003 10"},
        WalkCase{"BatchTakesTheFirstBalanceForwardAsTheOpening", kNoOpeningOnStartDate, Batch,
                 20050400, "1059", "20050410 1001 50 | 20050500 BALFWD 999 | 20050505 1003 10"},
        WalkCase{"RewriteBeforeAnythingWasAddedWritesZero",
                 {{1234, 20050500, "BALFWD", 0, "77"}}, Single, 20050415, "0",
                 "20050500 BALFWD 0*"},
        WalkCase{"SingleNeverSeesStarredEntries",
                 {{1234, 20050400, "BALFWD", 0, "100"}, {1234, 20050401, "*VOID", 4000, "25"},
                  {1234, 20050500, "BALFWD", 0, "1"}},
                 Single, 20050400, "100",
                 "20050400 BALFWD 100 | 20050401 *VOID 25 | 20050500 BALFWD 100*"},
        WalkCase{"BatchAddsStarredEntries",
                 {{1234, 20050400, "BALFWD", 0, "100"}, {1234, 20050401, "*VOID", 4000, "25"},
                  {1234, 20050500, "BALFWD", 0, "1"}},
                 Batch, 20050400, "125",
                 "20050400 BALFWD 100 | 20050401 *VOID 25 | 20050500 BALFWD 125*"},
        WalkCase{"OnlyExactlyBALFWDIsRewritten",
                 {{1234, 20050400, "BALFWD", 0, "100"}, {1234, 20050500, "balfwd", 0, "1"},
                  {1234, 20050501, "BALFWD ", 0, "2"}, {1234, 20050502, "BALFWD1", 0, "3"},
                  {1234, 20050503, std::nullopt, 0, "4"}, {1234, 20050504, "ADJBF", -2, "5"}},
                 Batch, 20050400, "100",
                 "20050400 BALFWD 100 | 20050500 balfwd 1 | 20050501 BALFWD  2 | "
                 "20050502 BALFWD1 3 | 20050503 null 4 | 20050504 ADJBF 5"},
        WalkCase{"BelowOneIsABalanceForwardOneOrNoValueIsOrdinary",
                 {{1234, 20050400, "1", 0.5, "100"}, {1234, 20050401, "2", 1, "7"},
                  {1234, 20050402, "3", std::nullopt, "8"}, {1234, 20050500, "BALFWD", 0.99, "1"}},
                 Batch, 20050400, "115",
                 "20050400 1 100 | 20050401 2 7 | 20050402 3 8 | 20050500 BALFWD 115*"},
        WalkCase{"OnlyTheRangeIsWalked",
                 {{1234, 20050331, "BALFWD", 0, "5"}, {1234, 20050400, "BALFWD", 0, "100"},
                  {1234, 20050631, "1", 4000, "9"}, {1234, 20050700, "BALFWD", 0, "6"}},
                 Batch, 20050400, "109",
                 "20050331 BALFWD 5 | 20050400 BALFWD 100 | 20050631 1 9 | 20050700 BALFWD 6"},
        WalkCase{"AnEntryWithoutATotalAddsNothing",
                 {{1234, 20050400, "BALFWD", 0, std::nullopt}, {1234, 20050401, "1", 4000, std::nullopt},
                  {1234, 20050402, "2", 4000, "3"}, {1234, 20050500, "BALFWD", 0, "1"}},
                 Batch, 20050400, "3",
                 "20050400 BALFWD null | 20050401 1 null | 20050402 2 3 | 20050500 BALFWD 3*"},
        WalkCase{"CentsAddExactly",
                 {{1234, 20050400, "BALFWD", 0, "0.10"}, {1234, 20050401, "1", 4000, "0.20"},
                  {1234, 20050500, "BALFWD", 0, "1"}},
                 Batch, 20050400, "0.3",
                 "20050400 BALFWD 0.1 | 20050401 1 0.2 | 20050500 BALFWD 0.3*"}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

TEST(WalkMemberLedger, AMemberWithoutEntriesIsLeftAsItWas) {
  LedgerFixture fixture;
  fixture.AddEntries({{1234, 20050300, "BALFWD", 0, "5"}, {99, 20050400, "BALFWD", 0, "5"}});
  WalkResult result = Walk(fixture, 1234, 20050400, 20050632, Single);
  EXPECT_FALSE(result.hasEntries);
  EXPECT_EQ(result.total, "42");
  EXPECT_EQ(result.picture, "20050300 BALFWD 5");
  EXPECT_EQ(result.yields, 1u);  // after opening the set
}

TEST(WalkMemberLedger, YieldsAfterOpeningAtEveryEntryAndAfterEveryLaterBalanceForward) {
  LedgerFixture fixture;
  for (const Entry& e : kWorkedExample) fixture.AddEntries({e});
  EXPECT_EQ(Walk(fixture, 1234, 20050400, 20050632, Single).yields, 1u + 6u + 2u);
}

TEST(WalkMemberLedger, ARewriteChangesOnlyItsEightFields) {
  LedgerFixture fixture;
  fixture.AddEntries({{1234, 20050400, "BALFWD", 0, "100"}, {1234, 20050500, "BALFWD", 0, "999"}});
  fixture.Exec("daily.mdb", "update armonthly set descr = 'note', qty = 3");
  const std::string before = fixture.Dump("daily.mdb");
  Walk(fixture, 1234, 20050400, 20050632, Batch);
  // Row 2 keeps id, member, date, architnum, aracctnum, descr and qty; architbase and
  // archittotal hold the total, the six others are zero.
  EXPECT_EQ(fixture.Dump("daily.mdb"),
            before.substr(0, before.find('\n') + 1) +
                "int:2,int:2,real:1234.0,int:20050500,text:BALFWD,real:0.0,text:note,int:3,"
                "int:100,int:100,int:0,int:0,int:0,int:0,int:0,int:0\n");
}

TEST(WalkMemberLedger, AnAmountThatIsNoNumberStopsTheWalk) {
  LedgerFixture fixture;
  fixture.AddEntries({{1234, 20050400, "BALFWD", 0, "100"}});
  fixture.Exec("daily.mdb", "update armonthly set archittotal = 'n/a'");
  EXPECT_THROW(Walk(fixture, 1234, 20050400, 20050632, Batch), ledger::StoreError);
}

}  // namespace
}  // namespace quellat::recalc
