/*
 * Carries out whole recalculation runs on small SQLite files and looks at what they leave: the
 * rows in master2.mdb and daily.mdb, the operator's calls in order, and the store and journal
 * handles in the window state. AddLedger plants ledgers whose right totals are known, ScriptedRun
 * performs one run and keeps its operator and state for inspection, and the pictures are compared
 * with kRecalculated or kUntouched. A fixture has to be filled, and if need be broken, before the
 * run, because the run opens the files itself. The tests of failing writes and of a stop also read
 * the journal afterwards, which must agree with what the run reported.
 */
#include "recalc/RunRecalculation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "ledger/Journal.h"
#include "ledger/StoreError.h"
#include "ledger/sqlite/JournalFile.h"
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
  // The sale lies between the opening balance and both later ones, so a run must turn each 999
  // into 100 + 50 = 150. Changing an amount or date here changes kRecalculated and kUntouched too.
  fixture.AddEntries({{account, 20050400, "BALFWD", 0, "100"},
                      {account, 20050410, "1001", 4000, "50"},
                      {account, 20050500, "BALFWD", 0, "999"},
                      {account, 20050600, "BALFWD", 0, "999"}});
}

// The star marks the balances forward that a run rewrote. After the bars come the seven amounts of
// the ar row: the total 150 in the first and third, zero in the rest.
const char* const kRecalculated =
    "20050400 BALFWD 100 | 20050410 1001 50 | 20050500 BALFWD 150* | 20050600 BALFWD 150* "
    "|| ar 150 0 150 0 0 0 0";
// The ar amounts 11 to 17 are the ones AddMember gives a new row. All seven differ, so a single
// overwritten or swapped field shows up.
const char* const kUntouched =
    "20050400 BALFWD 100 | 20050410 1001 50 | 20050500 BALFWD 999 | 20050600 BALFWD 999 "
    "|| ar 11 12 13 14 15 16 17";

// Pacings that write each member in a batch of its own, and every member in one batch.
const WritePacing kMemberByMember{1, std::chrono::milliseconds(0)};
// The handful of members in these tests reaches neither a million nor an hour, so nothing is
// written until all members are worked out, however slow the machine is.
const WritePacing kOneBatch{1000000, std::chrono::hours(1)};

RunOptions Paced(WritePacing pacing) {
  RunOptions options;
  options.openBackend = testing::FilesBackend();
  options.pacing = pacing;
  return options;
}

// The operator, state and locals belong to the test and not to the run, so they can still be
// examined after RunRecalculation has returned or thrown.
struct ScriptedRun {
  ScriptedOperator op;
  WindowState state;
  GoLocals locals;
  RunParameters parameters;

  explicit ScriptedRun(RunMode mode, double account = 0) {
    // The range is the same for each run and spans all of AddLedger's entries, from 20050400 to
    // 20050600. Batch modes leave the account at 0.
    parameters = {mode, 20050400, 20050632, account};
    state.runMode = mode;
  }
  RunReport operator()(RunOptions options = {}) {
    // Options given without a backend get the files backend, so a plain run() works; those from
    // Paced already carry one.
    if (!options.openBackend) options.openBackend = testing::FilesBackend();
    return RunRecalculation(parameters, state, locals, op, options);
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
  // The window state outlives the run, so a store or journal still held here would keep its files
  // open after the run's end. The tests check this after failures as well as after normal ends.
  bool HandlesEmpty() const { return !state.store && !state.journal; }
};

TEST(RunRecalculation, SingleAccountWithEntries) {
  LedgerFixture fixture;
  AddLedger(fixture, 1234);
  // A second member with an identical stale ledger shows that the run keeps to the account asked
  // for: 77 would also change if the selection were too wide.
  AddLedger(fixture, 77);
  ScriptedRun run(RunMode::SingleAccount, 1234);
  const RunReport report = run();
  EXPECT_EQ(report.outcome, RunOutcome::Done);
  EXPECT_EQ(report.membersStored, 1);
  // A run that writes gets a number from the journal; 0 is what a preview reports.
  EXPECT_NE(report.run, 0);
  EXPECT_EQ(fixture.Picture(1234), kRecalculated);
  EXPECT_EQ(fixture.Picture(77), kUntouched);
  // The locals keep the total of the last ledger walked, here 100 + 50.
  EXPECT_EQ(run.locals.runningTotal.ToText(), "150");
  // Opens, status, the member worked out and written without a yield, then the closes,
  // "Done." and the last yield.
  EXPECT_EQ(run.Trace(), "y y [# 1234] y [Done.] y");
  EXPECT_TRUE(run.HandlesEmpty());
}

TEST(RunRecalculation, SingleAccountThatDoesNotExist) {
  LedgerFixture fixture;
  AddLedger(fixture, 77);
  // Both files are dumped whole, so a write to any member, not just to the missing one, would be
  // noticed.
  const std::string master = fixture.Dump("master2.mdb"), daily = fixture.Dump("daily.mdb");
  ScriptedRun run(RunMode::SingleAccount, 1234.5);
  EXPECT_EQ(run().outcome, RunOutcome::AccountMissing);
  EXPECT_EQ(run.Trace(), "y y [# 1234.5] M(Account # 1234.5 does not exist.) y [Done.] y");
  const OperatorCall message = run.op.Of(OperatorCall::Kind::Message).at(0);
  EXPECT_EQ(StyleNumber(message.style), 16);  // OK only, critical stop
  EXPECT_EQ(message.title, std::nullopt);
  EXPECT_EQ(fixture.Dump("master2.mdb"), master);
  EXPECT_EQ(fixture.Dump("daily.mdb"), daily);
  EXPECT_TRUE(run.HandlesEmpty());
}

TEST(RunRecalculation, SingleAccountWithoutEntriesAsksWhetherToZero) {
  struct Case {
    Answer answer;
    const char* picture;
    std::int64_t stored;
  } cases[] = {{Answer::No, "20050300 BALFWD 5 || ar 11 12 13 14 15 16 17", 0},
               {Answer::Yes, "20050300 BALFWD 5 || ar 0 0 0 0 0 0 0", 1}};
  for (const Case& c : cases) {
    LedgerFixture fixture;
    fixture.AddMember(1234);
    // The entry is dated 20050300, before the start 20050400. The account therefore counts as
    // having no entries in the range although its ledger is not empty, and the entry keeps its 5
    // under either answer.
    fixture.AddEntries({{1234, 20050300, "BALFWD", 0, "5"}});
    ScriptedRun run(RunMode::SingleAccount, 1234);
    run.op.questionAnswers = {c.answer};
    const RunReport report = run();
    EXPECT_EQ(report.outcome, RunOutcome::Done);
    EXPECT_EQ(report.membersStored, c.stored);
    EXPECT_EQ(fixture.Picture(1234), c.picture);
    const OperatorCall question = run.op.Of(OperatorCall::Kind::Message).at(0);
    EXPECT_EQ(question.text,
              "No transactions for this account.\n\nWould you like to reset the balances on\n"
              "this account to zero?");
    // 292 is the sum of the message box flags 4 for Yes/No, 32 for the question icon and 256 for
    // the second button as default, so pressing Enter by habit resets nothing.
    EXPECT_EQ(StyleNumber(question.style), 292);  // Yes/No, question, No the default
    EXPECT_EQ(question.title, "Info...");
    EXPECT_EQ(run.op.Of(OperatorCall::Kind::Message).size(), 1u);
    EXPECT_EQ(run.op.Statuses(), (std::vector<std::string>{"# 1234", "Done."}));
    EXPECT_TRUE(run.HandlesEmpty());
  }
}

TEST(RunRecalculation, SingleAccountUpdatesOnlyTheFirstOfSeveralRows) {
  LedgerFixture fixture;
  AddLedger(fixture, 1234);
  // Adds another ar row with the same number but no further entries, so both rows share one
  // ledger. A single-account run resets the first row and leaves the second at 11 to 17, whereas
  // an all-accounts run handles each row in turn.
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
    // The order of insertion is not numeric, so the expected statuses also show that the run does
    // not sort. 0.5, 0 and 0.99 lie below 1 and belong to no kind of batch run.
    for (double account : {1234.0, 1234.5, 0.5, 0.0, 1.0, 1.5, 0.99}) AddLedger(fixture, account);
    ScriptedRun run(c.mode);
    const RunReport report = run();
    EXPECT_EQ(report.outcome, RunOutcome::Done);
    // The last status is "Done." and names no member, hence one less: five statuses for all
    // accounts mean four members stored.
    EXPECT_EQ(report.membersStored, static_cast<std::int64_t>(c.statuses.size()) - 1);
    EXPECT_EQ(run.op.Statuses(), c.statuses);
    for (double account : {1234.0, 1234.5, 0.5, 0.0, 1.0, 1.5, 0.99}) {
      // Rebuilds the status text of the account, such as "# 1234.5", so that the list of expected
      // statuses also decides which picture each member must have.
      const std::string shown = "# " + TextOf(ledger::FieldValue::Real(account)).value();
      const bool chosen = std::count(c.statuses.begin(), c.statuses.end(), shown) == 1;
      EXPECT_EQ(fixture.Picture(account), chosen ? kRecalculated : kUntouched) << shown;
    }
    EXPECT_TRUE(run.op.Of(OperatorCall::Kind::Message).empty());
    EXPECT_TRUE(run.HandlesEmpty());
  }
}

TEST(RunRecalculation, BatchSkipsAMemberWithoutEntriesSilently) {
  LedgerFixture fixture;
  // Member 5 has an ar row and no entries. A single-account run would ask whether to zero it; a
  // batch run must leave its amounts alone and ask nothing.
  fixture.AddMember(5);
  AddLedger(fixture, 6);
  ScriptedRun run(RunMode::AllAccounts);
  EXPECT_EQ(run().outcome, RunOutcome::Done);
  EXPECT_EQ(fixture.Picture(5), " || ar 11 12 13 14 15 16 17");
  EXPECT_EQ(fixture.Picture(6), kRecalculated);
  // The opens' two yields, one after selecting; then a yield and a status per member.
  EXPECT_EQ(run.Trace(), "y y y y [# 5] y [# 6] y [Done.] y");
}

TEST(RunRecalculation, BatchWithoutMembersOnlySaysDone) {
  LedgerFixture fixture;
  // The only member is 0.5, which the selection of master accounts excludes twice over: it is not
  // whole and it is below 1.
  AddLedger(fixture, 0.5);
  const std::string master = fixture.Dump("master2.mdb");
  ScriptedRun run(RunMode::MasterAccounts);
  const RunReport report = run();
  EXPECT_EQ(report.outcome, RunOutcome::Done);
  EXPECT_EQ(report.membersStored, 0);
  EXPECT_EQ(run.op.Statuses(), std::vector<std::string>{"Done."});
  EXPECT_TRUE(run.op.Of(OperatorCall::Kind::Message).empty());
  EXPECT_EQ(fixture.Dump("master2.mdb"), master);
  // The state still holds the text of the selection after the run, even when that selection found
  // no member.
  EXPECT_EQ(run.state.ledgerSql, "select * from ar where acctnumber = fix(acctnumber) and acctnumber >= 1");
}

// Batches of one member or of all give the same files.
TEST(RunRecalculation, TheSizeOfTheBatchesDoesNotChangeTheResult) {
  std::string files[2];
  const WritePacing pacings[2] = {kMemberByMember, kOneBatch};
  for (int i : {0, 1}) {
    LedgerFixture fixture;
    for (double account : {1.0, 2.0, 2.5, 3.0}) AddLedger(fixture, account);
    ScriptedRun run(RunMode::AllAccounts);
    EXPECT_EQ(run(Paced(pacings[i])).membersStored, 4);
    files[i] = fixture.Dump("master2.mdb") + fixture.Dump("daily.mdb");
  }
  EXPECT_EQ(files[0], files[1]);
  // Equal dumps would prove nothing if neither run had written. No amount planted by the fixture
  // is 150, so finding it shows that the totals were really worked out.
  EXPECT_NE(files[0].find("int:150"), std::string::npos);
}

// A failure of the store inside a run, at member 2 of 1, 2 and 3: while its ledger is
// read, or after its first rewrite has been written.
struct FailureCase {
  const char* name;
  void (*breakMember2)(LedgerFixture&);
  int errorNumber;
  bool whileReading;  // else when the batch holding member 2 is written
};

const FailureCase kFailures[] = {
    {"an amount that is no number",
     [](LedgerFixture& fixture) {
       // Dated 20050601, the entry lies inside the cutoff 20050632, so the run has to read its
       // amount and fails on the text before member 2 is written.
       fixture.AddEntries({{2, 20050601, "1002", 4000, "n/a"}});
     },
     ledger::kMismatch, true},
    {"a write refused mid-member",
     [](LedgerFixture& fixture) {
       // The trigger lets the balance of 20050500 through and refuses that of 20050600. In SQLite,
       // raise(abort) undoes the refused statement only and reports constraint error 19, so the
       // run itself must roll back the earlier rewrite to leave the member whole.
       fixture.Exec("daily.mdb",
                    "create trigger refuse before update on armonthly when old.armemberacctnum = 2 "
                    "and old.architdate = 20050600 begin select raise(abort, 'refused'); end");
     },
     19, false},
};

TEST(RunRecalculation, AFailureLeavesEveryMemberWholeOrUntouched) {
  for (const FailureCase& c : kFailures) {
    for (bool memberByMember : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (memberByMember ? ", member by member" : ", one batch"));
      LedgerFixture fixture;
      AddLedger(fixture, 1);
      AddLedger(fixture, 2);
      AddLedger(fixture, 3);
      c.breakMember2(fixture);
      // Taken after the breakage, because the unreadable entry is itself part of the picture that
      // must survive the run.
      const std::string member2 = fixture.Picture(2);
      ScriptedRun run(RunMode::AllAccounts);
      try {
        run(Paced(memberByMember ? kMemberByMember : kOneBatch));
        ADD_FAILURE() << "the run went on";
      } catch (const RunFailure& failure) {
        EXPECT_EQ(failure.Error().Number(), c.errorNumber) << failure.Error().Text();
        // Written on its own, member 1 is stored; in one batch with member 2, it is not.
        EXPECT_EQ(failure.MembersStored(), memberByMember ? 1 : 0);
        // Names the member from which nothing is stored. In one batch that is member 1, since its
        // finished results are rolled back together with member 2's.
        EXPECT_EQ(failure.FirstUnstored(), memberByMember ? "2" : "1");
      }
      EXPECT_EQ(fixture.Picture(1), memberByMember ? kRecalculated : kUntouched);
      EXPECT_EQ(fixture.Picture(2), member2);
      EXPECT_EQ(fixture.Picture(3), kUntouched);
      EXPECT_TRUE(run.HandlesEmpty());
      // The run stops where it failed, with no "Done.": one batch is written after member 3 is read.
      std::vector<std::string> statuses{"# 1", "# 2"};
      if (!c.whileReading && !memberByMember) statuses.push_back("# 3");
      EXPECT_EQ(run.op.Statuses(), statuses);
      EXPECT_TRUE(run.op.Of(OperatorCall::Kind::Message).empty());
      // "begin immediate" asks for SQLite's write lock at once, so it would be refused if a
      // connection of the run still had a write transaction open.
      fixture.Exec("master2.mdb", "begin immediate; commit");  // no lock is left behind
      fixture.Exec("daily.mdb", "begin immediate; commit");
      // The journal knows the run failed, with what it stored, and holds nothing to mend.
      const auto journal = ledger::OpenJournalFile();
      const auto runs = journal->Runs();
      ASSERT_EQ(runs.size(), 1u);
      EXPECT_EQ(runs[0].outcome, "failed");
      EXPECT_EQ(runs[0].membersDone, memberByMember ? 1 : 0);
      EXPECT_TRUE(journal->PendingBatches().empty());
    }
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
  } catch (const RunFailure& failure) {
    // 14 is SQLite's code for a file that cannot be opened.
    EXPECT_EQ(failure.Error().Number(), 14);
    EXPECT_NE(failure.Error().Text().find("daily.mdb"), std::string::npos);
    EXPECT_EQ(failure.MembersStored(), 0);
    // The run failed while opening, before it reached any member, so there is none to name.
    EXPECT_EQ(failure.FirstUnstored(), std::nullopt);
  }
  // SQLite creates a missing file by default when opening it. The run must not do so, or an empty
  // ledger would stand where the real one is missing.
  EXPECT_FALSE(std::filesystem::exists("daily.mdb"));
  EXPECT_FALSE(std::filesystem::exists(std::string(ledger::kJournalFile)));
  EXPECT_TRUE(run.HandlesEmpty());
  // Reads master2.mdb alone, because the entries that Picture shows would have to come from the
  // removed daily.mdb.
  EXPECT_EQ(fixture.Seen("master2.mdb", "select balfwd from ar where acctnumber = 1"), "int:11");
}

TEST(RunRecalculation, AStopRequestEndsTheRunBetweenMembers) {
  LedgerFixture fixture;
  AddLedger(fixture, 1);
  AddLedger(fixture, 2);
  ScriptedRun run(RunMode::AllAccounts);
  // Called at every yield. The first one that finds a single status comes after "# 1" was shown,
  // so the request arrives with member 1 under way: that member is still finished and stored, and
  // member 2 is never announced.
  run.op.onYield = [&] {
    if (run.op.Statuses().size() == 1) run.op.stopRequested = true;  // after member 1 began
  };
  const RunReport report = run();
  EXPECT_EQ(report.outcome, RunOutcome::Stopped);
  EXPECT_EQ(report.membersStored, 1);
  EXPECT_EQ(fixture.Picture(1), kRecalculated);
  EXPECT_EQ(fixture.Picture(2), kUntouched);
  // A stopped run never says "Done.".
  EXPECT_EQ(run.op.Statuses(), (std::vector<std::string>{"# 1", "Stopped."}));
  EXPECT_TRUE(run.HandlesEmpty());
  // The journal keeps a stop apart from a failure, which it records as "failed".
  EXPECT_EQ(ledger::OpenJournalFile()->Runs().at(0).outcome, "stopped");
}

}  // namespace
}  // namespace quellat::recalc
