// The journal's history and undo as both front ends offer them: how a run is named, and
// what is said when there is no journal to look at or take back from.
#include "ui/dialogue/JournalDialogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ledger/Journal.h"
#include "recalc/UndoRun.h"
#include "tests/support/LedgerFixture.h"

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
      {"all", std::nullopt, "Run 7 recalculated all accounts from 20050400 to 20050632."},
      {"master", std::nullopt, "Run 7 recalculated all MASTER accounts from 20050400 to 20050632."},
      {"sub", std::nullopt, "Run 7 recalculated all SUB-accounts from 20050400 to 20050632."},
      {"single", 1234.5, "Run 7 recalculated account # 1234.5 from 20050400 to 20050632."},
      // Journaled by a program that knows a kind this one does not.
      {"range", std::nullopt, "Run 7 recalculated the range members from 20050400 to 20050632."},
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

}  // namespace
}  // namespace quellat::ui
