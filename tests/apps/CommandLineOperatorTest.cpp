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
#include "ledger/Journal.h"
#include "tests/support/LedgerFixture.h"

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
  EXPECT_EQ(messages.str(),
            "quellat-recalc: Info...: Keep it?\n    -> Yes\n"
            "quellat-recalc: Verify...: No transactions.\n    Zero?\n    -> No\n");
  EXPECT_EQ(status.str(), "");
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
