/*
 * Runs GoCommand from the dialogue to the end of the run and checks its outcome, the status lines
 * and the members' stored state. A stopped dialogue must leave an empty directory empty; an
 * accepted one must recalculate the chosen members of a LedgerFixture. A failure in mid-run must
 * leave each member either wholly written or unchanged, close the store and journal, and reach the
 * caller as a RunFailure. The wording built from such a failure is checked on its own at the end.
 */
#include "ui/dialogue/GoCommand.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ledger/Journal.h"
#include "ledger/sqlite/JournalFile.h"
#include "tests/support/LedgerFixture.h"
#include "tests/support/ScriptedOperator.h"
#include "ui/dialogue/RunFailureText.h"

namespace quellat::ui {
namespace {

using recalc::Answer;
using recalc::RunMode;
using testing::kStaleMemberRecalculated;
using testing::kStaleMemberUntouched;
using testing::LedgerFixture;
using testing::OperatorCall;
using testing::ScriptedOperator;

// A run on the billing files of the working directory.
recalc::RunOptions OnFiles() {
  recalc::RunOptions options;
  options.openBackend = testing::FilesBackend();
  return options;
}

// Runs each test in an empty working directory, so that any file the command opened or
// created shows.
class GoCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "quellat-go-XXXXXX").string();
    // The assertion ends SetUp before the working directory is changed, so a failed mkdtemp leaves
    // the process where it was.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    // The working directory is restored first, so that the process does not stand in the directory
    // being removed and the next test starts from a valid one.
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }

  // The iterator gives names in no fixed order, so a test expecting several of them would have to
  // sort first.
  std::vector<std::string> Contents() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      names.push_back(entry.path().filename().string());
    return names;
  }

 private:
  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

// Every way the dialogue can end the command: the run is never entered, so nothing is
// opened, created, yielded or written to the status box.
TEST_F(GoCommandTest, StopInTheDialogueOpensNothing) {
  struct Case {
    std::string name;
    RunMode mode;
    std::deque<std::string> prompts;
    std::deque<Answer> questions;
    std::size_t messages;
  };
  // The last number counts messages of both sorts. The start date beyond 32 bits has two, the
  // verify question answered with Yes and then the refusal; giving up at a prompt has none.
  const std::vector<Case> cases = {
      {"no kind of run chosen", RunMode::None, {}, {}, 1},
      {"gave up at the start date", RunMode::AllAccounts, {"0"}, {}, 0},
      {"start date beyond 32 bits", RunMode::AllAccounts, {"20050415123"}, {Answer::Yes}, 2},
      {"gave up at the cutoff date", RunMode::MasterAccounts, {"20050400", ""}, {}, 0},
      {"start after cutoff", RunMode::SubAccounts, {"20050400", "2005"}, {}, 1},
      {"cutoff out of range", RunMode::AllAccounts, {"20050400", "20500131"}, {}, 1},
      {"gave up at the account", RunMode::SingleAccount, {"20050400", "20051031", ""}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recalc::WindowState state;
    state.runMode = c.mode;
    ScriptedOperator op;
    op.promptAnswers = c.prompts;
    op.questionAnswers = c.questions;
    try {
      EXPECT_EQ(GoCommand(state, op, OnFiles()), GoOutcome::DialogueStopped);
    } catch (const std::logic_error& error) {
      ADD_FAILURE() << "asked more than the script answers: " << error.what();
    }
    EXPECT_TRUE(op.promptAnswers.empty() && op.questionAnswers.empty());
    EXPECT_EQ(op.Of(OperatorCall::Kind::Message).size(), c.messages);
    EXPECT_TRUE(op.Statuses().empty());
    EXPECT_EQ(op.YieldCount(), 0u);
    EXPECT_EQ(Contents(), std::vector<std::string>{});
    // Neither handle may be set, as the state outlives the command and would keep them open.
    EXPECT_FALSE(state.store || state.journal);
  }
}

TEST(GoCommand, RunsWithTheAcceptedValues) {
  struct Case {
    RunMode mode;
    std::deque<std::string> prompts;
    GoOutcome outcome;
    std::vector<std::string> statuses;
  } cases[] = {
      {RunMode::AllAccounts, {"20050400", "20050531"}, GoOutcome::Done, {"# 1", "# 2.5", "Done."}},
      {RunMode::SingleAccount, {"20050400", "20050531", "2.5"}, GoOutcome::Done, {"# 2.5", "Done."}},
      {RunMode::SingleAccount, {"20050400", "20050531", "7"}, GoOutcome::AccountMissing, {"# 7", "Done."}},
  };
  for (const Case& c : cases) {
    // A new fixture for each case, so one run's recalculated members cannot pass for the next
    // one's.
    LedgerFixture fixture;
    fixture.AddStaleMember(1);
    fixture.AddStaleMember(2.5);
    recalc::WindowState state;
    state.runMode = c.mode;
    ScriptedOperator op;
    op.promptAnswers = c.prompts;
    EXPECT_EQ(GoCommand(state, op, OnFiles()), c.outcome);
    EXPECT_EQ(op.Statuses(), c.statuses);
    // Account 1 is never the single account asked for, so only the run over all accounts may
    // change it. Account 2.5 changes in both runs that end in Done; the missing account 7 changes
    // neither, though its status lines still end with "Done.".
    const bool single = c.mode == RunMode::SingleAccount;
    EXPECT_EQ(fixture.Picture(1), single ? kStaleMemberUntouched : kStaleMemberRecalculated);
    EXPECT_EQ(fixture.Picture(2.5),
              c.outcome == GoOutcome::Done ? kStaleMemberRecalculated : kStaleMemberUntouched);
    EXPECT_EQ(state.startDate, 20050400);
    EXPECT_EQ(state.cutoffDate, 20050532);
    EXPECT_FALSE(state.store || state.journal);
  }
}

TEST(GoCommand, AFailureInsideTheRunReachesTheCallerWithEveryMemberWhole) {
  LedgerFixture fixture;
  for (double account : {1.0, 2.0, 3.0}) fixture.AddStaleMember(account);
  // Member 2's balances are written after its balance forward: the failure is mid-member.
  fixture.Exec("master2.mdb",
               "create trigger refuse before update on ar when old.acctnumber = 2 "
               "begin select raise(abort, 'refused by the billing system'); end");
  // Taken before the run, to prove that what was written for member 2 ahead of the refused update
  // is rolled back.
  const std::string member2 = fixture.Picture(2);
  recalc::WindowState state;
  state.runMode = RunMode::AllAccounts;
  ScriptedOperator op;
  op.promptAnswers = {"20050400", "20050531"};
  recalc::RunOptions options = OnFiles();
  // With larger batches, member 1 could share a batch with the failing member 2, and the count of
  // one stored member would not hold.
  options.pacing = {1, std::chrono::milliseconds(0)};  // each member written on its own
  try {
    GoCommand(state, op, options);
    // Reached only if GoCommand returns; without it a swallowed failure would skip the checks in
    // the handler unnoticed.
    ADD_FAILURE() << "the run went on";
  } catch (const recalc::RunFailure& failure) {
    EXPECT_EQ(failure.MembersStored(), 1);
    EXPECT_EQ(failure.FirstUnstored(), "2");
    EXPECT_NE(failure.Error().Text().find("refused by the billing system"), std::string::npos)
        << failure.Error().Text();
    // 19 is SQLite's constraint error, the code that raise(abort) in a trigger produces.
    EXPECT_EQ(RunFailureText(failure), "Database error 19:\n" + failure.Error().Text() +
                                           "\n\nThe run has stopped. 1 member is recalculated and stored.\n"
                                           "Member # 2 and every member after it are untouched.\n"
                                           "Mend the cause and run again to finish.");
  }
  // The closing steps ran before the failure reached the caller; nothing is said yet.
  EXPECT_FALSE(state.store || state.journal);
  // Member 2 is announced before its write fails, and neither "# 3" nor "Done." follows.
  EXPECT_EQ(op.Statuses(), (std::vector<std::string>{"# 1", "# 2"}));
  EXPECT_TRUE(op.Of(OperatorCall::Kind::Message).empty());
  EXPECT_EQ(fixture.Picture(1), kStaleMemberRecalculated);
  EXPECT_EQ(fixture.Picture(2), member2);
  EXPECT_EQ(fixture.Picture(3), kStaleMemberUntouched);
  EXPECT_EQ(ledger::OpenJournalFile()->Runs().at(0).outcome, "failed");
}

TEST(RunFailureText, SaysWhatWasStoredAndWhereTheRunStopped) {
  const ledger::StoreError error(5, "database is locked: daily.mdb");
  // The count picks the wording for none, one or several members, and an absent firstUnstored
  // turns the sentence about the rest into "Every other member is untouched."
  struct Case {
    std::int64_t stored;
    std::optional<std::string> firstUnstored;
    const char* told;
  } cases[] = {
      {0, "1234.5", "No member was stored.\nMember # 1234.5 and every member after it are untouched."},
      {1, std::nullopt, "1 member is recalculated and stored.\nEvery other member is untouched."},
      {2, "3", "2 members are recalculated and stored.\nMember # 3 and every member after it are untouched."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunFailureText(recalc::RunFailure(error, c.stored, c.firstUnstored)),
              std::string("Database error 5:\ndatabase is locked: daily.mdb\n\nThe run has stopped. ") +
                  c.told + "\nMend the cause and run again to finish.");
  }
  // The store error's text alone is the same opening that the longer message has, without the part
  // about the run.
  EXPECT_EQ(StoreFailureText(error), "Database error 5:\ndatabase is locked: daily.mdb");
}

}  // namespace
}  // namespace quellat::ui
