#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ledger/RunMode.h"
#include "recalc/Operator.h"

namespace quellat::recalc {

// One kind of run, as the window, the command line, the run and the journal know it. The
// rows of RunKinds() are the one place where a kind is spelled out: a new kind is a new row
// (and its RunMode), with whatever logic of its own it needs.
struct RunKind {
  ledger::RunMode mode;
  std::string_view journalName;      // the kind the journal records: "single", "all", ...
  std::string_view commandLineName;  // quellat-recalc --mode NAME
  std::string_view menuCaption;      // its Select entry, as the window shows it
  std::string_view objectName;       // the Select entry's Qt object name: the form's control name
  // What the Go command asks for, in this order. The start date comes first and the cutoff
  // date second: the cutoff's checks compare it with the start date.
  std::span<const PromptId> prompts;
  // The walk's variant and the run's road: Single tells of a missing account and asks about
  // one without entries; Batch passes over a member without entries in silence.
  ledger::LedgerWalkVariant variant;
  // The ar rows the run works on, as the system's query text. `accountNumber` is the
  // account typed for a kind that asks for it; the others ignore it.
  std::string (*selectionSql)(double accountNumber);
  // What it recalculates, as the journal's texts name it: "all MASTER accounts". In a kind
  // that asks for an account, kAccountPlace stands where the run's account goes:
  // "account # {account}".
  std::string_view members;

  bool Asks(PromptId prompt) const;
};

inline constexpr std::string_view kAccountPlace = "{account}";

// Every kind, in the order the Select menu lists them. The rows live as long as the program.
std::span<const RunKind> RunKinds();
// The kind of `mode`. Throws std::invalid_argument for None.
const RunKind& RunKindOf(ledger::RunMode mode);
// The kind the journal records as `journalName`; none for a name no row has (an undo).
const RunKind* RunKindJournaled(std::string_view journalName);
// The kind `quellat-recalc --mode NAME` names; none for a name no row has.
const RunKind* RunKindNamed(std::string_view commandLineName);

// What a run of `kind` recalculated, for the journal's texts: "all accounts",
// "account # 1234.5" (`account` is the run's account, when it asked for one; 0 when the
// journal has none).
std::string MembersText(const RunKind& kind, std::optional<double> account);

}  // namespace quellat::recalc
