// The kinds of run: each one's names, prompts, selection and description, as the window,
// the command line and the journal know them.
#include "recalc/RunKinds.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace quellat::recalc {
namespace {

using ledger::LedgerWalkVariant;
using ledger::RunMode;

// The system's own values, spelled out here so that a slip in the table shows.
TEST(RunKinds, EachKindIsTheSystemsOwn) {
  struct Case {
    RunMode mode;
    const char* name;  // the journal's and --mode's
    const char* caption;
    const char* objectName;
    bool asksAccount;
    LedgerWalkVariant variant;
    const char* selection;  // for the account 1234.5
    const char* members;    // of a run for the account 1234.5
  };
  // In the order of the Select menu.
  const std::vector<Case> cases = {
      {RunMode::SingleAccount, "single", "Recalculate a Single Account", "recalcsingle", true,
       LedgerWalkVariant::Single, "select * from ar where acctnumber = 1234.5", "account # 1234.5"},
      {RunMode::MasterAccounts, "master", "Recalculate all MASTER accounts only", "recalcmaster", false,
       LedgerWalkVariant::Batch, "select * from ar where acctnumber = fix(acctnumber) and acctnumber >= 1",
       "all MASTER accounts"},
      {RunMode::SubAccounts, "sub", "Recalculate all SUB-accounts only", "recalcsub", false,
       LedgerWalkVariant::Batch, "select * from ar where acctnumber <> fix(acctnumber) and acctnumber >= 1 ",
       "all SUB-accounts"},
      {RunMode::AllAccounts, "all", "Recalculate ALL Master and Sub Accounts", "recalcall", false,
       LedgerWalkVariant::Batch, "select * from ar where acctnumber >= 1", "all accounts"},
  };
  ASSERT_EQ(RunKinds().size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const RunKind& kind = RunKinds()[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kind.mode, c.mode);
    EXPECT_EQ(&RunKindOf(c.mode), &kind);
    EXPECT_EQ(kind.journalName, c.name);
    EXPECT_EQ(RunKindJournaled(c.name), &kind);
    EXPECT_EQ(kind.commandLineName, c.name);
    EXPECT_EQ(RunKindNamed(c.name), &kind);
    EXPECT_EQ(kind.menuCaption, c.caption);
    EXPECT_EQ(kind.objectName, c.objectName);
    // The dates first, start before cutoff: the cutoff's checks compare it with the start.
    std::vector<PromptId> prompts = {PromptId::StartDate, PromptId::CutoffDate};
    if (c.asksAccount) prompts.push_back(PromptId::AccountNumber);
    EXPECT_EQ(std::vector<PromptId>(kind.prompts.begin(), kind.prompts.end()), prompts);
    EXPECT_EQ(kind.Asks(PromptId::AccountNumber), c.asksAccount);
    EXPECT_EQ(kind.variant, c.variant);
    EXPECT_EQ(kind.selectionSql(1234.5), c.selection);
    EXPECT_EQ(MembersText(kind, 1234.5), c.members);
  }
}

TEST(RunKinds, WhatNoKindIsNamedByIsNone) {
  EXPECT_THROW(RunKindOf(RunMode::None), std::invalid_argument);
  for (const char* name : {"undo", "everything", "", "Single"}) {
    EXPECT_EQ(RunKindJournaled(name), nullptr) << name;
    EXPECT_EQ(RunKindNamed(name), nullptr) << name;
  }
}

}  // namespace
}  // namespace quellat::recalc
