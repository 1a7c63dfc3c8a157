// A run again over months already recalculated writes nothing, and writes what a new
// month changed; files without the ledger's index are run, more slowly, and the operator
// is told how to create it.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include "ledger/LedgerQueries.h"
#include "ledger/sqlite/JournalFile.h"
#include "recalc/RunRecalculation.h"
#include "tests/support/LedgerFixture.h"
#include "tests/support/ScriptedOperator.h"

namespace quellat::recalc {
namespace {

using testing::LedgerFixture;
using testing::OperatorCall;
using testing::Schema;
using testing::ScriptedOperator;

// An all-accounts run from `start` to `cutoff`, with what it leaves behind.
struct AllAccountsRun {
  ScriptedOperator op;
  WindowState state;
  GoLocals locals;
  RunParameters parameters;

  AllAccountsRun(std::int32_t start, double cutoff) {
    state.runMode = RunMode::AllAccounts;
    parameters = {RunMode::AllAccounts, start, cutoff, 0};
  }
  RunReport operator()() {
    RunOptions options;
    options.openBackend = testing::FilesBackend();
    return RunRecalculation(parameters, state, locals, op, options);
  }
};

RunOutcome RunAll(std::int32_t start, double cutoff) { return AllAccountsRun(start, cutoff)().outcome; }

// Another program's view of whether a file has changed since it last looked.
class ChangeWatch {
 public:
  explicit ChangeWatch(const char* file) {
    sqlite3_open(file, &db_);
    last_ = Version();
  }
  ~ChangeWatch() { sqlite3_close(db_); }
  bool Changed() {
    const int now = Version();
    const bool changed = now != last_;
    last_ = now;
    return changed;
  }

 private:
  int Version() {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db_, "pragma data_version", -1, &stmt, nullptr);
    sqlite3_step(stmt);
    const int version = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    return version;
  }
  sqlite3* db_ = nullptr;
  int last_ = 0;
};

TEST(RunAgain, OverTheSameMonthsWritesNothing) {
  LedgerFixture fixture;
  for (double account : {1.0, 2.5}) {
    fixture.AddMember(account);
    fixture.AddEntries({{account, 20050400, "BALFWD", 0, "100"},
                        {account, 20050410, "1001", 4000, "50.25"},
                        {account, 20050500, "BALFWD", 0, "999"},
                        {account, 20050600, "BALFWD", 0, "999"}});
  }
  ChangeWatch master("master2.mdb"), daily("daily.mdb");
  ASSERT_EQ(RunAll(20050400, 20050632), RunOutcome::Done);
  EXPECT_TRUE(master.Changed());
  EXPECT_TRUE(daily.Changed());
  const std::string files = fixture.Dump("master2.mdb") + fixture.Dump("daily.mdb");

  ASSERT_EQ(RunAll(20050400, 20050632), RunOutcome::Done);
  EXPECT_FALSE(master.Changed());
  EXPECT_FALSE(daily.Changed());
  EXPECT_EQ(fixture.Dump("master2.mdb") + fixture.Dump("daily.mdb"), files);
}

TEST(RunAgain, AfterANewMonthWritesWhatItChanged) {
  LedgerFixture fixture;
  fixture.AddMember(1);
  fixture.AddEntries({{1, 20050400, "BALFWD", 0, "100"},
                      {1, 20050410, "1001", 4000, "50"},
                      {1, 20050500, "BALFWD", 0, "999"},
                      {1, 20050600, "BALFWD", 0, "999"}});
  ASSERT_EQ(RunAll(20050400, 20050632), RunOutcome::Done);
  // Monthly processing adds June's sale and July's stale balance forward.
  fixture.AddEntries({{1, 20050610, "1002", 4000, "10"}, {1, 20050700, "BALFWD", 0, "999"}});
  ASSERT_EQ(RunAll(20050400, 20050732), RunOutcome::Done);
  EXPECT_EQ(fixture.Picture(1),
            "20050400 BALFWD 100 | 20050410 1001 50 | 20050500 BALFWD 150* | 20050600 BALFWD 150* "
            "| 20050610 1002 10 | 20050700 BALFWD 160* || ar 160 0 160 0 0 0 0");
}

TEST(RunAgain, FilesWithoutTheLedgerIndexAreRunAndTheIndexIsNamed) {
  Schema schema;
  schema.ledgerIndex = false;
  LedgerFixture fixture(schema);
  fixture.AddMember(1);
  fixture.AddEntries({{1, 20050400, "BALFWD", 0, "100"}, {1, 20050500, "BALFWD", 0, "999"}});
  AllAccountsRun run(20050400, 20050632);
  const RunReport report = run();
  EXPECT_EQ(report.outcome, RunOutcome::Done);
  EXPECT_TRUE(report.ledgerIndexMissing);
  EXPECT_EQ(fixture.Picture(1), "20050400 BALFWD 100 | 20050500 BALFWD 100* || ar 100 0 100 0 0 0 0");
  EXPECT_EQ(run.op.Statuses(), (std::vector<std::string>{"# 1", "Done."}));
  // Told in the run's notices, which each front end shows beside the summary and the
  // journal keeps: no message box holds up the end of the run.
  EXPECT_TRUE(run.op.Of(OperatorCall::Kind::Message).empty());
  const std::string notice =
      "daily.mdb has no index on armonthly (armemberacctnum, architdate).\n"
      "Runs are faster with it. Create it once, while no other program uses the file:\n" +
      std::string(ledger::kLedgerIndexSql);
  EXPECT_EQ(RunNoticeText(report), notice);
  EXPECT_EQ(ledger::OpenJournalFile()->Runs().at(0).notices, notice);
  EXPECT_TRUE(!run.state.store && !run.state.journal);
}

// The one question the dialogue has for a single account without entries is the only
// message, index or not.
TEST(RunAgain, ASingleAccountWithoutEntriesOnALedgerWithoutTheIndexAsksOnceOnly) {
  Schema schema;
  schema.ledgerIndex = false;
  LedgerFixture fixture(schema);
  fixture.AddMember(1);
  ScriptedOperator op;
  op.questionAnswers = {Answer::No};
  WindowState state;
  GoLocals locals;
  RunOptions options;
  options.openBackend = testing::FilesBackend();
  const RunReport report =
      RunRecalculation({RunMode::SingleAccount, 20050400, 20050632, 1}, state, locals, op, options);
  const std::vector<OperatorCall> messages = op.Of(OperatorCall::Kind::Message);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].question, QuestionId::ZeroAccountWithoutEntries);
  EXPECT_EQ(messages[0].title, std::string(kNoTransactionsTitle));
  EXPECT_TRUE(report.ledgerIndexMissing);
  EXPECT_EQ(fixture.Picture(1), " || ar 11 12 13 14 15 16 17");
}

}  // namespace
}  // namespace quellat::recalc
