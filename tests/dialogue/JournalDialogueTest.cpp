// The journal's history and undo as both front ends offer them: how a run is named, and
// what is said when there is no journal to look at or take back from.
#include "ui/dialogue/JournalDialogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ledger/Journal.h"
#include "recalc/ChangeReportCsv.h"
#include "recalc/UndoRun.h"
#include "tests/support/LedgerFixture.h"
#include "tests/support/Runs.h"
#include "ui/dialogue/HistoryTable.h"

namespace quellat::ui {
namespace {

using testing::LedgerFixture;

// The undo question's line that says what the run recalculated.
std::string WhatLine(const ledger::RunRecord& run) {
  std::istringstream lines(UndoQuestionText(run));
  for (std::string line; std::getline(lines, line);)
    if (line.find(" recalculated ") != std::string::npos) return line;
  return "(no such line in: " + UndoQuestionText(run) + ")";
}

TEST(JournalDialogue, TheUndoQuestionNamesWhatTheRunRecalculated) {
  struct Case {
    const char* kind;
    std::optional<double> account;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"all", std::nullopt, "Run 7 recalculated all accounts from 2005-04 b/f to 2005-06-30."},
      {"master", std::nullopt, "Run 7 recalculated all MASTER accounts from 2005-04 b/f to 2005-06-30."},
      {"sub", std::nullopt, "Run 7 recalculated all SUB-accounts from 2005-04 b/f to 2005-06-30."},
      {"single", 1234.5, "Run 7 recalculated account # 1234.5 from 2005-04 b/f to 2005-06-30."},
      // Journaled by a program that knows a kind this one does not.
      {"range", std::nullopt, "Run 7 recalculated the range members from 2005-04 b/f to 2005-06-30."},
  };
  for (const Case& c : cases) {
    ledger::RunRecord run;
    run.id = 7;
    run.kind = c.kind;
    run.account = c.account;
    run.startDate = 20050400;
    run.cutoffDate = 20050632;
    run.outcome = "done";
    EXPECT_EQ(WhatLine(run), c.line) << c.kind;
  }
}

// Nothing looks into or creates a journal that is not there, and each says so.
TEST(JournalDialogue, WithoutAJournalThereIsNothingToListOrTakeBack) {
  LedgerFixture fixture;
  fixture.AddStaleMember(1);
  const std::filesystem::path journal = fixture.Dir() / ledger::kJournalFile;
  EXPECT_EQ(HistoryOrAbsenceText(),
            "No runs in the journal: there is no quellat-journal.db in this folder.\n");
  EXPECT_EQ(RunToUndo(), std::nullopt);
  EXPECT_EQ(NothingToUndoText(), "There is no run to undo: there is no quellat-journal.db in this folder.");
  for (const std::optional<std::int64_t> run :
       {std::optional<std::int64_t>(), std::optional<std::int64_t>(1)}) {
    try {
      TakeBackRun(run);
      ADD_FAILURE() << "took back a run without a journal";
    } catch (const recalc::UndoRefused& refused) {
      EXPECT_STREQ(refused.what(), "There is no run to undo: there is no quellat-journal.db in this folder.");
    }
  }
  EXPECT_FALSE(std::filesystem::exists(journal));
  EXPECT_EQ(fixture.Picture(1), testing::kStaleMemberUntouched);
}

// The history's rows, the window's table and the terminal's: dates as dates, counts
// grouped, an undo named by the run it took back.
TEST(JournalDialogue, TheHistoryListsEachRunInWords) {
  ledger::RunRecord run;
  run.id = 1;
  run.started = "2026-12-18 21:13:30";
  run.user = "anna";
  run.host = "office";
  run.kind = "all";
  run.startDate = 20160100;
  run.cutoffDate = 20171232;
  run.outcome = "done";
  run.membersDone = 4999;
  run.membersSelected = 5000;
  run.undoneBy = 2;
  ledger::RunRecord undo = run;
  undo.id = 2;
  undo.kind = "undo";
  undo.undoes = 1;
  undo.undoneBy.reset();
  undo.startDate = 0;
  undo.cutoffDate = 0;
  undo.membersDone = 12;
  undo.membersSelected.reset();
  ledger::RunRecord single = run;
  single.id = 3;
  single.kind = "single";
  single.account = 1234.5;
  single.startDate = 20170115;
  single.membersDone = 1;
  single.membersSelected = 1;
  single.undoneBy.reset();
  single.outcome = "stopped";

  using Cells = std::array<std::string, 8>;
  EXPECT_EQ(HistoryCells(run), (Cells{"1", "2026-12-18 21:13:30", "anna@office", "all accounts",
                                      "2016-01 b/f to 2017-12-31", "4,999 of 5,000", "done", "run 2"}));
  EXPECT_EQ(HistoryCells(undo),
            (Cells{"2", "2026-12-18 21:13:30", "anna@office", "undo of run 1", "", "12", "done", ""}));
  EXPECT_EQ(HistoryCells(single), (Cells{"3", "2026-12-18 21:13:30", "anna@office", "account # 1234.5",
                                         "2017-01-15 to 2017-12-31", "1", "stopped", ""}));
  EXPECT_EQ(HistoryCells(run, {".", ","})[5], "4.999 of 5.000");

  EXPECT_EQ(
      HistoryTableText({run, undo, single}),
      "Run  When                 Who          Kind              Dates                             "
      "Members  Outcome  Undone by\n"
      "  1  2026-12-18 21:13:30  anna@office  all accounts      2016-01 b/f to 2017-12-31  4,999 of "
      "5,000  done     run 2\n"
      "  2  2026-12-18 21:13:30  anna@office  undo of run 1                                            "
      "12  done\n"
      "  3  2026-12-18 21:13:30  anna@office  account # 1234.5  2017-01-15 to 2017-12-31               "
      " 1  stopped\n"
      "The journal keeps runs for 365 days (quellat.ini, [journal] keep_days): undo reaches back to run 1, "
      "started 2026-12-18 21:13:30.\n");
  EXPECT_EQ(HistoryTableText({}), "No runs in the journal.\n");

  EXPECT_EQ(RedoQuestionText(undo, run),
            "Redo run 1?\n\n"
            "Run 2 took back run 1, which recalculated all accounts from 2016-01 b/f to 2017-12-31. It was "
            "started 2026-12-18 21:13:30 by anna on office.\n\n"
            "Undoing run 2 in its turn writes again what run 1 wrote, except\n"
            "where another program has changed a field since.");
}

// An older run's changes come back from the journal as the run reported them; its undo
// tells how far it is; the undo of that undo does the run again.
TEST(JournalDialogue, AnOlderRunIsListedUndoneAndRedone) {
  LedgerFixture fixture;
  for (double account : {1.0, 2.0, 3.0}) fixture.AddStaleMember(account);
  struct Collect : recalc::ChangeListener {
    std::vector<std::string> lines;
    void MemberSettled(const recalc::MemberChanges& member) override {
      lines.push_back(recalc::MemberReportLine(member));
    }
  } reported;
  recalc::RunOptions options;
  options.listener = &reported;
  options.pacing = {1, std::chrono::milliseconds(0)};  // a batch a member: an undo of three batches
  const recalc::RunReport ran = testing::RunAllAccounts(testing::FilesBackend(), options);
  ASSERT_EQ(ran.run, 1);
  const std::string recalculated = fixture.Picture(2);
  // A later run finds everything done: it is the newest, and the first is still undoable.
  testing::RunAllAccounts(testing::FilesBackend());

  std::vector<std::string> listed;
  for (const recalc::MemberChanges& member : RunChanges(1))
    listed.push_back(recalc::MemberReportLine(member));
  EXPECT_EQ(listed, reported.lines);
  ASSERT_EQ(JournalRuns()->size(), 2u);

  std::vector<UndoProgress> shown;
  const TakenBack undone = TakeBackRun(1, {}, [&](const UndoProgress& p) { shown.push_back(p); });
  EXPECT_EQ(undone.undo.run, 1);
  EXPECT_EQ(undone.undo.undoRun, 3);
  EXPECT_EQ(fixture.Picture(2), testing::kStaleMemberUntouched);
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown.front().batchesDone, 0);
  EXPECT_EQ(shown.back().batchesDone, shown.back().batches);
  EXPECT_EQ(shown.back().batches, 3);
  EXPECT_EQ(shown.back().run, 1);
  EXPECT_EQ(UndoProgressText({1, 12, 40, {}, std::chrono::seconds(75)}),
            "Run 1: 12 of 40 batches taken back, about 1 min left");
  EXPECT_EQ(UndoProgressText(shown.back()), "Run 1: 3 of 3 batches taken back");

  // The redo: run 3, the undo, is taken back in its turn.
  TakeBackRun(3);
  EXPECT_EQ(fixture.Picture(2), recalculated);
}

}  // namespace
}  // namespace quellat::ui
