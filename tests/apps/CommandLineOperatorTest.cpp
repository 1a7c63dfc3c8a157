// The command line's operator answers each prompt and question by what it asks, from the
// flags; one that no flag answers ends the program with a word, never with an empty answer.
#include "apps/quellat-recalc/CommandLineOperator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "apps/quellat-recalc/CommandLine.h"
#include "apps/quellat-recalc/ExitCodes.h"
#include "apps/quellat-recalc/RunCommand.h"
#include "apps/quellat-recalc/TerminalTexts.h"
#include "ledger/Journal.h"
#include "tests/support/LedgerFixture.h"
#include "ui/dialogue/DialogueTexts.h"
#include "ui/dialogue/StartupGuard.h"

namespace quellat::apps {
namespace {

using recalc::Answer;
using recalc::PromptId;
using recalc::QuestionId;

constexpr recalc::MessageStyle kYesNo{recalc::Buttons::YesNo, recalc::Icon::Question};

CommandLineAnswers Flags() {
  CommandLineAnswers answers;
  answers.start = "20050415";
  answers.cutoff = "20050531";
  answers.account = "2.5";
  answers.keepStartDay = true;
  return answers;
}

TEST(CommandLineOperator, AnswersEachPromptAndQuestionByWhatItAsks) {
  std::ostringstream status, messages;
  CommandLineOperator op(Flags(), status, messages);
  // The titles mislead on purpose: the answer follows what is asked, not how it is titled.
  struct PromptCase {
    PromptId prompt;
    const char* answer;
  };
  for (const PromptCase& c :
       {PromptCase{PromptId::StartDate, "20050415"}, PromptCase{PromptId::CutoffDate, "20050531"},
        PromptCase{PromptId::AccountNumber, "2.5"}})
    EXPECT_EQ(op.Prompt(c.prompt, "text", "Select Cutoff Date", ""), c.answer);

  EXPECT_EQ(op.Ask(QuestionId::KeepStartDay, "Keep it?", kYesNo, std::string("Info...")), Answer::Yes);
  EXPECT_EQ(op.Ask(QuestionId::ZeroAccountWithoutEntries, "No transactions.\nZero?", kYesNo,
                   std::string("Verify...")),
            Answer::No);
  // Told in the terminal's words, naming the flags: no window titles, no buttons to click.
  EXPECT_EQ(
      messages.str(),
      "quellat-recalc: --start 20050415: its day is not 00; the run starts on 2005-04-15 itself, as "
      "--keep-start-day asks.\n"
      "quellat-recalc: # 2.5 has no entries from 2005-04-15 to 2005-05-31: its balances are left as they "
      "are (--zero-if-empty sets them to zero).\n");
  EXPECT_EQ(status.str(), "");
}

// What the window says in a box reads on a terminal in words of its own that name the
// flags and dates; what reads as it is stays, without the window's title.
TEST(CommandLineOperator, TheWindowsMessagesAreToldInTheTerminalsWords) {
  CommandLineAnswers late = Flags();
  late.keepStartDay = false;
  late.start = "20050615";
  late.cutoff = "20050431";
  CommandLineAnswers far = Flags();
  far.cutoff = "20500131";
  struct Case {
    const char* name;
    CommandLineAnswers answers;
    std::string text;
    std::optional<std::string> title;
    const char* told;
  };
  const std::vector<Case> cases = {
      {"start after cutoff", late, ui::OrderRefusalText(), "Oops...",
       "quellat-recalc: the run would start from 2005-06 b/f (--start 20050615) but end on 2005-04-30 "
       "(--cutoff 20050431): the start must come first; nothing was done.\n"},
      {"cutoff out of range", far, ui::RangeRefusalText(), std::nullopt,
       "quellat-recalc: --cutoff 20500131: the run would go to 2050-01-31, and the cutoff month must lie in "
       "2000-01 to 2049-12; nothing was done.\n"},
      {"monthly processing", Flags(), ui::MonthlyProcessingRefusalText(), "Oops...", "mstr2bak.mdb is in "},
      {"a missing account reads as it is", Flags(), "Account # 7 does not exist.", std::nullopt,
       "quellat-recalc: Account # 7 does not exist.\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream status, messages;
    CommandLineOperator op(c.answers, status, messages);
    op.Message(c.text, recalc::style::kCritical, c.title);
    EXPECT_NE(messages.str().find(c.told), std::string::npos) << c.name << ": " << messages.str();
    for (const char* window : {"QUELLAT6", "Oops...", "Quellat will now close", "click"})
      EXPECT_EQ(messages.str().find(window), std::string::npos) << c.name << ": " << messages.str();
  }
  CommandLineAnswers keep = Flags();
  keep.keepStartDay = false;
  EXPECT_EQ(apps::TerminalAnswer(QuestionId::KeepStartDay, false, keep),
            "--start 20050415: its day is not 00, so the run starts from the balance forward (20050400); "
            "--keep-start-day starts on the day itself.");
}

TEST(CommandLineOperator, WhatNoFlagAnswersIsAnError) {
  CommandLineAnswers noAccount = Flags();
  noAccount.account.clear();
  std::ostringstream status, messages;
  CommandLineOperator op(noAccount, status, messages);
  struct Case {
    const char* name;
    std::function<void()> ask;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"a prompt without its flag",
       [&] { op.Prompt(PromptId::AccountNumber, "Type the member number", "Select Account Number", ""); },
       "no flag answers the prompt \"Select Account Number\""},
      {"a question of the window's",
       [&] { op.Ask(QuestionId::UndoRun, "Undo run 1?\n\nRun 1 recalculated", kYesNo, std::nullopt); },
       "no flag answers the question \"Undo run 1?\""},
      {"a yes/no message asked as no question",
       [&] { op.Message("Go on?", kYesNo, std::string("Verify...")); },
       "no flag answers the question \"Verify...\""},
  };
  for (const Case& c : cases) {
    try {
      c.ask();
      ADD_FAILURE() << c.name << ": answered";
    } catch (const Unanswered& unanswered) {
      EXPECT_STREQ(unanswered.what(), c.error) << c.name;
    }
  }
  EXPECT_EQ(messages.str(), "");  // nothing was shown as if it had been answered
}

// Standard output and standard error of the program's parts, while it lives.
class CapturedStreams {
 public:
  CapturedStreams() : out_(std::cout.rdbuf(outText_.rdbuf())), err_(std::cerr.rdbuf(errText_.rdbuf())) {}
  ~CapturedStreams() {
    std::cout.rdbuf(out_);
    std::cerr.rdbuf(err_);
  }
  std::string Out() const { return outText_.str(); }
  std::string Err() const { return errText_.str(); }

 private:
  std::ostringstream outText_, errText_;
  std::streambuf* out_;
  std::streambuf* err_;
};

// A scheduled run tells each way a run can end by its exit code; one that left members for
// another program's change is not a success.
TEST(CommandLineOperator, EachEndOfARunHasItsExitCode) {
  recalc::RunSummary finished, left;
  left.membersLeft = 2;
  struct Case {
    ui::GoOutcome outcome;
    const recalc::RunSummary& summary;
    int exitCode;
  } cases[] = {
      {ui::GoOutcome::Done, finished, kDone},          {ui::GoOutcome::Done, left, kNotFinished},
      {ui::GoOutcome::RunStopped, left, kStopped},     {ui::GoOutcome::AccountMissing, finished, kRefused},
      {ui::GoOutcome::RunRefused, finished, kRefused},
  };
  for (const Case& c : cases) EXPECT_EQ(RunExitCode(c.outcome, c.summary), c.exitCode);
  EXPECT_EQ(kNotFinished, 6);
}

// A run whose kind asks for more than the flags give stops before anything is opened,
// with the prompt named and the usage error's exit code.
TEST(CommandLineOperator, ARunAskingWhatNoFlagGivesEndsWithAUsageError) {
  testing::LedgerFixture fixture;
  fixture.AddStaleMember(2.5);
  CommandLine line;
  line.mode = ledger::RunMode::SingleAccount;
  line.answers.start = "20050400";
  line.answers.cutoff = "20050531";
  int exitCode = 0;
  std::string out, err;
  {
    CapturedStreams captured;
    exitCode = RunFromCommandLine(line, {});
    out = captured.Out();
    err = captured.Err();
  }
  EXPECT_EQ(exitCode, kUsage);
  EXPECT_EQ(err, "quellat-recalc: no flag answers the prompt \"Select Account Number\"\n");
  EXPECT_EQ(out, "");
  EXPECT_EQ(fixture.Picture(2.5), testing::kStaleMemberUntouched);
  EXPECT_FALSE(std::filesystem::exists(fixture.Dir() / ledger::kJournalFile));
}

}  // namespace
}  // namespace quellat::apps
