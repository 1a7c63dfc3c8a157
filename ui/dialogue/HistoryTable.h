#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "ledger/Journal.h"
#include "ledger/StoreChoice.h"
#include "recalc/RunSummary.h"

namespace quellat::ui {

// The journal's runs as the operator reads them, the window's table and the terminal's
// alike: which run, when, by whom, what it recalculated, over which dates (as dates),
// its members, how it ended and which undo took it back.
inline constexpr std::array<std::string_view, 8> kHistoryHeadings = {
    "Run", "When", "Who", "Kind", "Dates", "Members", "Outcome", "Undone by"};

// The cells of `run`, in the order of kHistoryHeadings.
std::array<std::string, 8> HistoryCells(const ledger::RunRecord& run, const recalc::NumberForm& form = {});

// What the run recalculated or undid, for the Kind cell and the texts that name a run:
// "all accounts", "account # 1234.5", "undo of run 3"; a kind this program does not know
// (journaled by another version) by its journal name: "the range members".
std::string RunKindText(const ledger::RunRecord& run);

// How a run ended, as the end of a sentence after "it": "finished", "was stopped".
std::string HowItEnded(const std::string& outcome);

// The runs as a table of aligned columns, a heading line first, oldest first, and a line
// saying how far back undo reaches when runs are kept `keepDays` days; one line saying so
// when there is none.
std::string HistoryTableText(const std::vector<ledger::RunRecord>& runs,
                             int keepDays = ledger::kDefaultJournalKeepDays);

// How far back undo reaches in `runs` (not empty), oldest first, kept `keepDays` days.
std::string UndoReachText(const std::vector<ledger::RunRecord>& runs, int keepDays);

}  // namespace quellat::ui
