/*
 * Turns journal records into text for the operator. HistoryCells makes one row of eight cells from
 * a record, and HistoryTableText measures all rows before padding them into aligned columns, then
 * closes with how far back undo reaches.
 */
#include "ui/dialogue/HistoryTable.h"

#include <algorithm>

#include "recalc/RunKinds.h"

namespace quellat::ui {

// Undo is handled first because it is worded by the run it reverses: undoes holding 7 gives "undo
// of run 7". A kind that RunKindJournaled does not find still gets a phrase built from its raw
// name.
std::string RunKindText(const ledger::RunRecord& run) {
  if (run.kind == "undo") return run.undoes ? "undo of run " + std::to_string(*run.undoes) : "undo";
  if (const recalc::RunKind* kind = recalc::RunKindJournaled(run.kind))
    return recalc::MembersText(*kind, run.account);
  return "the " + run.kind + " members";
}

std::string HowItEnded(const std::string& outcome) {
  if (outcome == "done") return "finished";
  if (outcome == "failed") return "failed";
  // These two need "was" to read as a sentence after a subject; an unknown outcome falls through
  // to "ended" plus its own word.
  if (outcome == "stopped" || outcome == "interrupted") return "was " + outcome;
  return "ended " + outcome;
}

std::array<std::string, 8> HistoryCells(const ledger::RunRecord& run, const recalc::NumberForm& form) {
  const bool undo = run.kind == "undo";
  std::string members = recalc::CountText(run.membersDone, form);
  // The total appears only when it is known and differs: 2 done of 5 selected reads "2 of 5", 5 of
  // 5 just "5".
  if (run.membersSelected && *run.membersSelected != run.membersDone)
    members += " of " + recalc::CountText(*run.membersSelected, form);
  return {std::to_string(run.id),
          run.started,
          run.user + "@" + run.host,
          RunKindText(run),
          undo ? std::string() : recalc::DateRangeText(run.startDate, run.cutoffDate),
          members,
          run.outcome,
          run.undoneBy ? "run " + std::to_string(*run.undoneBy) : std::string()};
}

// Needs at least one run, because front() on an empty vector is undefined. The first element is
// named as the limit of undo, so the order of runs matters.
std::string UndoReachText(const std::vector<ledger::RunRecord>& runs, int keepDays) {
  return "The journal keeps runs for " + std::to_string(keepDays) +
         " days (quellat.ini, [journal] keep_days): undo reaches back to run " +
         std::to_string(runs.front().id) + ", started " + runs.front().started + ".";
}

std::string HistoryTableText(const std::vector<ledger::RunRecord>& runs, int keepDays) {
  if (runs.empty()) return "No runs in the journal.\n";
  std::vector<std::array<std::string, 8>> rows;
  std::array<std::string, 8> headings;
  std::ranges::transform(kHistoryHeadings, headings.begin(),
                         [](std::string_view h) { return std::string(h); });
  // The headings go in as a row so that they count towards the column widths too.
  rows.push_back(headings);
  for (const ledger::RunRecord& run : runs) rows.push_back(HistoryCells(run));
  std::array<std::size_t, 8> widths{};
  for (const auto& row : rows)
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  // Numbers line up on the right, texts on the left; the last column takes no padding.
  constexpr std::array<bool, 8> kRight = {true, false, false, false, false, true, false, false};
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      // Cannot underflow, since widths[i] is the maximum over these same rows.
      const std::string pad(widths[i] - row[i].size(), ' ');
      if (i > 0) line += "  ";
      line += kRight[i] ? pad + row[i] : (i + 1 == row.size() ? row[i] : row[i] + pad);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + '\n';
  }
  return text + UndoReachText(runs, keepDays) + '\n';
}

}  // namespace quellat::ui
