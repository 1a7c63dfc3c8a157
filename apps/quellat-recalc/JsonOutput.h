#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ledger/Journal.h"
#include "recalc/ChangeReport.h"
#include "recalc/RunRecalculation.h"
#include "ui/dialogue/JournalDialogue.h"

// What --json prints on standard output: one JSON document and a line end. Amounts are
// strings of plain decimal, so that no reader turns them into binary fractions; dates are
// YYYYMMDD numbers as the billing system writes them, a cutoff on its month's last day.
namespace quellat::apps {

// A run or preview that ended: `outcome` is "done", "not_finished", "stopped",
// "account_missing" or "refused".
std::string RunJson(const recalc::RunIdentity& identity, const recalc::RunReport& report,
                    std::string_view outcome);
// A run that failed on a database error.
std::string FailedRunJson(const recalc::RunIdentity& identity, const recalc::RunFailure& failure);
// The journal's runs, oldest first.
std::string HistoryJson(const std::vector<ledger::RunRecord>& runs);
// An undo that was done.
std::string UndoJson(const ui::TakenBack& done);

}  // namespace quellat::apps
