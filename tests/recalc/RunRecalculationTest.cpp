#include "recalc/RunRecalculation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "ledger/StoreError.h"
#include "tests/support/LedgerFixture.h"
#include "tests/support/ScriptedOperator.h"

namespace quellat::recalc {
namespace {

using testing::Entry;
using testing::LedgerFixture;
using testing::OperatorCall;
using testing::ScriptedOperator;

// A member's opening balance, a sale, and two stale monthly balances forward.
void AddLedger(LedgerFixture& fixture, double account) {
  fixture.AddMember(account);
  fixture.AddEntries({{account, 20050400, "BALFWD", 0, "100"},
                      {account, 20050410, "1001", 4000, "50"},
                      {account, 20050500, "BALFWD", 0, "999"},
                      {account, 20050600, "BALFWD", 0, "999"}});
}

const char* const kRecalculated =
    "20050400 BALFWD 100 | 20050410 1001 50 | 20050500 BALFWD 150* | 20050600 BALFWD 150* "
    "|| ar 150 0 150 0 0 0 0";
const char* const kUntouched =
    "20050400 BALFWD 100 | 20050410 1001 50 | 20050500 BALFWD 999 | 20050600 BALFWD 999 "
    "|| ar 11 12 13 14 15 16 17";

struct ScriptedRun {
  ScriptedOperator op;
  WindowState state;
  GoLocals locals;

  ScriptedRun(RunMode mode, double account = 0) {
    state.runMode = mode;
    state.startDate = 20050400;
    state.cutoffDate = 20050632;
    locals.accountNumber = account;
  }
  RunOutcome operator()(const RunOptions& options = {}) {
    return RunRecalculation(state, locals, op, options);
  }
  // The run as the operator saw it: "y" a yield, "[text]" a status write, "M(text)" a message.
  std::string Trace() const {
    std::string trace;
    for (const OperatorCall& call : op.calls) {
      if (!trace.empty()) trace += ' ';
      if (call.kind == OperatorCall::Kind::Yield) trace += 'y';
      if (call.kind == OperatorCall::Kind::Status) trace += "[" + call.text + "]";
      if (call.kind == OperatorCall::Kind::Message) trace += "M(" + call.text + ")";
    }
    return trace;
  }
  bool HandlesEmpty() const {
    return !state.masterDb && !state.dailyDb && !state.memberSet && !state.entrySet;
  }
};

TEST(RunRecalculation, SingleAccountWithEntries) {
  LedgerFixture fixture;
  AddLedger(fixture, 1234);
  AddLedger(fixture, 77);
  ScriptedRun run(RunMode::SingleAccount, 1234);
  EXPECT_EQ(run(), RunOutcome::Done);
  EXPECT_EQ(fixture.Picture(1234), kRecalculated);
  EXPECT_EQ(fixture.Picture(77), kUntouched);
  // Opens, status, the walk (open, four entries, two later balances forward), the
  // reset, then the closes, "Done." and the last yield.
  EXPECT_EQ(run.Trace(), "y y [# 1234] y y y y y y y y y [Done.] y");
  EXPECT_TRUE(run.HandlesEmpty());
}

TEST(RunRecalculation, SingleAccountThatDoesNotExist) {
  LedgerFixture fixture;
  AddLedger(fixture, 77);
  const std::string master = fixture.Dump("master2.mdb"), daily = fixture.Dump("daily.mdb");
  ScriptedRun run(RunMode::SingleAccount, 1234.5);
  EXPECT_EQ(run(), RunOutcome::AccountMissing);
  EXPECT_EQ(run.Trace(), "y y [# 1234.5] M(Account # 1234.5 does not exist.) y [Done.] y");
  const OperatorCall message = run.op.Of(OperatorCall::Kind::Message).at(0);
  EXPECT_EQ(message.style, 16);
  EXPECT_EQ(message.title, std::nullopt);
  EXPECT_EQ(fixture.Dump("master2.mdb"), master);
  EXPECT_EQ(fixture.Dump("daily.mdb"), daily);
  EXPECT_TRUE(run.HandlesEmpty());
}

TEST(RunRecalculation, SingleAccountWithoutEntriesAsksWhetherToZero) {
  struct Case {
    int answer;
    const char* picture;
  } cases[] = {{kAnswerNo, "20050300 BALFWD 5 || ar 11 12 13 14 15 16 17"},
               {kAnswerYes, "20050300 BALFWD 5 || ar 0 0 0 0 0 0 0"}};
  for (const Case& c : cases) {
    LedgerFixture fixture;
    fixture.AddMember(1234);
    fixture.AddEntries({{1234, 20050300, "BALFWD", 0, "5"}});
    ScriptedRun run(RunMode::SingleAccount, 1234);
    run.op.questionAnswers = {c.answer};
    EXPECT_EQ(run(), RunOutcome::Done);
    EXPECT_EQ(fixture.Picture(1234), c.picture);
    const OperatorCall question = run.op.Of(OperatorCall::Kind::Message).at(0);
    EXPECT_EQ(question.text,
              "No transactions for this account.\n\nWould you like to reset the balances on\n"
              "this account to zero?");
    EXPECT_EQ(question.style, 292);
    EXPECT_EQ(question.title, "Info...");
    EXPECT_EQ(run.op.Statuses(), (std::vector<std::string>{"# 1234", "Done."}));
  }
}

TEST(RunRecalculation, SingleAccountUpdatesOnlyTheFirstOfSeveralRows) {
  LedgerFixture fixture;
  AddLedger(fixture, 1234);
  fixture.AddMember(1234);
  ScriptedRun run(RunMode::SingleAccount, 1234);
  run();
  EXPECT_EQ(fixture.Picture(1234),
            "20050400 BALFWD 100 | 20050410 1001 50 | 20050500 BALFWD 150* | 20050600 BALFWD 150* "
            "|| ar 150 0 150 0 0 0 0 || ar 11 12 13 14 15 16 17");
}

TEST(RunRecalculation, BatchRunsSelectTheirMembersInStoreOrder) {
  struct Case {
    RunMode mode;
    std::vector<std::string> statuses;
  } cases[] = {
      {RunMode::AllAccounts, {"# 1234", "# 1234.5", "# 1", "# 1.5", "Done."}},
      {RunMode::MasterAccounts, {"# 1234", "# 1", "Done."}},
      {RunMode::SubAccounts, {"# 1234.5", "# 1.5", "Done."}},
  };
  for (const Case& c : cases) {
    LedgerFixture fixture;
    for (double account : {1234.0, 1234.5, 0.5, 0.0, 1.0, 1.5, 0.99}) AddLedger(fixture, account);
    ScriptedRun run(c.mode);
    EXPECT_EQ(run(), RunOutcome::Done);
    EXPECT_EQ(run.op.Statuses(), c.statuses);
    for (double account : {1234.0, 1234.5, 0.5, 0.0, 1.0, 1.5, 0.99}) {
      const std::string shown = "# " + TextOf(ledger::FieldValue::Real(account)).value();
      const bool chosen = std::count(c.statuses.begin(), c.statuses.end(), shown) == 1;
      EXPECT_EQ(fixture.Picture(account), chosen ? kRecalculated : kUntouched) << shown;
    }
    EXPECT_TRUE(run.op.Of(OperatorCall::Kind::Message).empty());
  }
}

TEST(RunRecalculation, BatchSkipsAMemberWithoutEntriesSilently) {
  LedgerFixture fixture;
  fixture.AddMember(5);
  AddLedger(fixture, 6);
  ScriptedRun run(RunMode::AllAccounts);
  EXPECT_EQ(run(), RunOutcome::Done);
  EXPECT_EQ(fixture.Picture(5), " || ar 11 12 13 14 15 16 17");
  EXPECT_EQ(fixture.Picture(6), kRecalculated);
  // Member 5: yield, status, the empty walk's yield; member 6 as in a single run.
  EXPECT_EQ(run.Trace(), "y y y y [# 5] y y [# 6] y y y y y y y y y [Done.] y");
}

TEST(RunRecalculation, BatchWithoutMembersOnlySaysDone) {
  LedgerFixture fixture;
  AddLedger(fixture, 0.5);
  const std::string master = fixture.Dump("master2.mdb");
  ScriptedRun run(RunMode::MasterAccounts);
  EXPECT_EQ(run(), RunOutcome::Done);
  EXPECT_EQ(run.op.Statuses(), std::vector<std::string>{"Done."});
  EXPECT_EQ(fixture.Dump("master2.mdb"), master);
  EXPECT_EQ(run.state.ledgerSql,
            "select * from ar where acctnumber = fix(acctnumber) and acctnumber >= 1");
}

// A member's balance forward as another program reading the file sees it.
std::string BalanceSeenByAnother(const LedgerFixture& fixture, double account) {
  return fixture.Seen("master2.mdb", "select balfwd from ar where acctnumber = " + std::to_string(account));
}

TEST(RunRecalculation, EachMemberIsStoredWhenItIsDone) {
  LedgerFixture fixture;
  AddLedger(fixture, 1);
  AddLedger(fixture, 2);
  ScriptedRun run(RunMode::AllAccounts);
  std::vector<std::string> seenDuringMember2;
  run.op.onYield = [&] {
    const auto statuses = run.op.Statuses();
    if (!statuses.empty() && statuses.back() == "# 2") seenDuringMember2.push_back(BalanceSeenByAnother(fixture, 1));
  };
  run({std::chrono::milliseconds(0)});  // each member committed on its own
  ASSERT_FALSE(seenDuringMember2.empty());
  EXPECT_EQ(seenDuringMember2.front(), "int:150");
}

TEST(RunRecalculation, AFailureLeavesEveryMemberWholeOrUntouched) {
  for (std::chrono::milliseconds interval : {std::chrono::milliseconds(0), std::chrono::milliseconds(3600000)}) {
    LedgerFixture fixture;
    AddLedger(fixture, 1);
    AddLedger(fixture, 2);
    AddLedger(fixture, 3);
    // Member 2's ledger fails after its first balance forward has been rewritten.
    fixture.AddEntries({{2, 20050601, "1002", 4000, "n/a"}});
    ScriptedRun run(RunMode::AllAccounts);
    EXPECT_THROW(run({interval}), ledger::StoreError);
    // Committed one by one, member 1 stays done; committed as one group, it goes too.
    EXPECT_EQ(fixture.Picture(1), interval.count() == 0 ? kRecalculated : kUntouched);
    EXPECT_EQ(fixture.Picture(2),
              "20050400 BALFWD 100 | 20050410 1001 50 | 20050500 BALFWD 999 | 20050600 BALFWD 999 "
              "| 20050601 1002 n/a || ar 11 12 13 14 15 16 17");
    EXPECT_EQ(fixture.Picture(3), kUntouched);
    EXPECT_TRUE(run.HandlesEmpty());
    EXPECT_EQ(run.op.Statuses(), (std::vector<std::string>{"# 1", "# 2"}));
    fixture.Exec("master2.mdb", "begin immediate; commit");  // no lock is left behind
    fixture.Exec("daily.mdb", "begin immediate; commit");
  }
}

TEST(RunRecalculation, AMissingFileFailsBeforeAnythingIsWritten) {
  LedgerFixture fixture;
  AddLedger(fixture, 1);
  std::filesystem::remove("daily.mdb");
  ScriptedRun run(RunMode::AllAccounts);
  try {
    run();
    ADD_FAILURE() << "the run went on without daily.mdb";
  } catch (const ledger::StoreError& error) {
    EXPECT_EQ(error.Number(), 14);
    EXPECT_NE(error.Text().find("daily.mdb"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists("daily.mdb"));
  EXPECT_TRUE(run.HandlesEmpty());
  EXPECT_EQ(BalanceSeenByAnother(fixture, 1), "int:11");
}

TEST(RunRecalculation, AStopRequestEndsTheRunBetweenMembers) {
  LedgerFixture fixture;
  AddLedger(fixture, 1);
  AddLedger(fixture, 2);
  ScriptedRun run(RunMode::AllAccounts);
  run.op.onYield = [&] {
    if (run.op.Statuses().size() == 1) run.op.stopRequested = true;  // during member 1
  };
  EXPECT_EQ(run(), RunOutcome::Stopped);
  EXPECT_EQ(fixture.Picture(1), kRecalculated);
  EXPECT_EQ(fixture.Picture(2), kUntouched);
  EXPECT_TRUE(run.HandlesEmpty());
}

TEST(RunRecalculation, MembersCommittedTogetherGiveTheSameFiles) {
  std::string files[2];
  for (int grouped : {0, 1}) {
    LedgerFixture fixture;
    for (double account : {1.0, 2.0, 2.5, 3.0}) AddLedger(fixture, account);
    ScriptedRun run(RunMode::AllAccounts);
    run({std::chrono::milliseconds(grouped ? 3600000 : 0)});
    files[grouped] = fixture.Dump("master2.mdb") + fixture.Dump("daily.mdb");
  }
  EXPECT_EQ(files[0], files[1]);
  EXPECT_NE(files[0].find("int:150"), std::string::npos);
}

}  // namespace
}  // namespace quellat::recalc
