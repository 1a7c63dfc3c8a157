/*
 * Holds the table of run kinds and the lookups into it, by mode, by journal name and by
 * command-line name. The lookups hand out references or pointers to the rows themselves, so
 * callers share the one constant table and own nothing. A row also carries the function that
 * builds its selection query and the text that MembersText completes with an account.
 */
#include "recalc/RunKinds.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "ledger/LedgerQueries.h"
#include "ledger/NumberText.h"

namespace quellat::recalc {
namespace {

using ledger::LedgerWalkVariant;
using ledger::RunMode;

// The rows' `prompts` are spans that point into these two arrays without copying them, so the
// arrays must last as long as kKinds.
constexpr PromptId kDates[] = {PromptId::StartDate, PromptId::CutoffDate};
constexpr PromptId kDatesAndAccount[] = {PromptId::StartDate, PromptId::CutoffDate, PromptId::AccountNumber};

// In the order of the Select menu: single, master, sub, all. Each row: mode, journal name,
// --mode name, menu caption, object name, prompts, walk, selection, what it recalculates.
constexpr std::array kKinds = {
    RunKind{RunMode::SingleAccount, "single", "single", "Recalculate a Single Account", "recalcsingle",
            kDatesAndAccount, LedgerWalkVariant::Single, &ledger::SingleAccountSelectionSql,
            "account # {account}"},
    RunKind{RunMode::MasterAccounts, "master", "master", "Recalculate all MASTER accounts only",
            "recalcmaster", kDates, LedgerWalkVariant::Batch,
            [](double) { return ledger::BatchSelectionSql(RunMode::MasterAccounts); }, "all MASTER accounts"},
    RunKind{RunMode::SubAccounts, "sub", "sub", "Recalculate all SUB-accounts only", "recalcsub", kDates,
            LedgerWalkVariant::Batch, [](double) { return ledger::BatchSelectionSql(RunMode::SubAccounts); },
            "all SUB-accounts"},
    RunKind{RunMode::AllAccounts, "all", "all", "Recalculate ALL Master and Sub Accounts", "recalcall",
            kDates, LedgerWalkVariant::Batch,
            [](double) { return ledger::BatchSelectionSql(RunMode::AllAccounts); }, "all accounts"},
};

// `field` is a pointer to the member to compare. The first row that matches exactly wins, so a
// name used by two rows would hide the later one.
template <typename Field>
const RunKind* KindWhere(Field field, std::string_view value) {
  const auto found = std::ranges::find(kKinds, value, field);
  return found == kKinds.end() ? nullptr : &*found;
}

}  // namespace

bool RunKind::Asks(PromptId prompt) const { return std::ranges::find(prompts, prompt) != prompts.end(); }

std::span<const RunKind> RunKinds() { return kKinds; }

// RunRecalculation calls this before it opens the backend, so a mode without a row throws before
// any lock is taken or any file touched.
const RunKind& RunKindOf(RunMode mode) {
  const auto found = std::ranges::find(kKinds, mode, &RunKind::mode);
  if (found == kKinds.end()) throw std::invalid_argument("no kind of run has been chosen");
  return *found;
}

const RunKind* RunKindJournaled(std::string_view journalName) {
  return KindWhere(&RunKind::journalName, journalName);
}

const RunKind* RunKindNamed(std::string_view commandLineName) {
  return KindWhere(&RunKind::commandLineName, commandLineName);
}

std::string MembersText(const RunKind& kind, std::optional<double> account) {
  std::string text(kind.members);
  // Only a text with the placeholder is changed: "account # {account}" with 1234.5 becomes
  // "account # 1234.5", while "all accounts" stays as it is, whatever `account` holds.
  if (const std::size_t at = text.find(kAccountPlace); at != std::string::npos)
    text.replace(at, kAccountPlace.size(), ledger::NumberText(account.value_or(0)));
  return text;
}

}  // namespace quellat::recalc
