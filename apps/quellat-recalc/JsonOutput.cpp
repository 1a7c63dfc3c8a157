/*
 * Builds the JSON documents for a run, a failed run, the journal's list and an undo. RunJson and
 * FailedRunJson start from the fields of Identity and add their own; all four documents leave
 * through Document, which indents by two blanks and adds the line end. A value that is not there
 * is written as null instead of being left out, so the keys of a document do not vary with the
 * data. The library keeps an object's keys in alphabetical order, whatever order they are set in.
 */
#include "apps/quellat-recalc/JsonOutput.h"

#include <nlohmann/json.hpp>

namespace quellat::apps {
namespace {

using nlohmann::json;

// A LedgerDate as a number, when it is a whole one; the cutoff on its month's last day.
json Date(double ledgerDate, bool cutoff) {
  const double day = cutoff ? recalc::CutoffDay(ledgerDate) : ledgerDate;
  // A double would be printed with a fraction, 20050400.0; the cast gives 20050400. A day that has
  // a fraction stays a double.
  if (day == static_cast<double>(static_cast<std::int64_t>(day))) return static_cast<std::int64_t>(day);
  return day;
}

json Lines(const std::string& text) {
  json lines = json::array();
  // Empty lines are dropped: "a\n\nb\n" gives ["a", "b"], and an empty text gives [].
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

json Identity(const recalc::RunIdentity& identity) {
  // Run number 0 stands for no number and becomes null.
  return {{"run", identity.run ? json(identity.run) : json()},
          {"preview", identity.preview},
          {"kind", identity.kind},
          {"account", identity.account ? json(*identity.account) : json()},
          {"start_date", Date(identity.startDate, false)},
          {"cutoff_date", Date(identity.cutoffDate, true)}};
}

std::string Document(const json& value) { return value.dump(2) + "\n"; }

}  // namespace

std::string RunJson(const recalc::RunIdentity& identity, const recalc::RunReport& report,
                    std::string_view outcome) {
  const recalc::RunSummary& s = report.summary;
  json value = Identity(identity);
  value["outcome"] = outcome;
  value["members_selected"] = s.membersSelected;
  value["members_processed"] = s.membersProcessed;
  value["members_stored"] = s.membersStored;
  value["balances_changed"] = s.balancesChanged;
  value["balfwd_before"] = s.balfwdBefore.ToText();
  value["balfwd_after"] = s.balfwdAfter.ToText();
  value["entries_rewritten"] = s.entriesRewritten;
  value["warnings"] = s.warnings;
  value["members_left"] = s.membersLeft;
  value["changed_elsewhere"] = report.changedElsewhere;
  // The count is in thousandths of a second: 1500 becomes 1.5.
  value["seconds"] = static_cast<double>(s.taken.count()) / 1000.0;
  value["notices"] = Lines(recalc::RunNoticeText(report));
  return Document(value);
}

std::string FailedRunJson(const recalc::RunIdentity& identity, const recalc::RunFailure& failure) {
  json value = Identity(identity);
  value["outcome"] = "failed";
  value["members_stored"] = failure.MembersStored();
  // Null when the failure names no member.
  value["first_unstored"] = failure.FirstUnstored() ? json(*failure.FirstUnstored()) : json();
  value["error"] = {{"number", failure.Error().Number()}, {"text", failure.Error().Text()}};
  return Document(value);
}

std::string HistoryJson(const std::vector<ledger::RunRecord>& runs) {
  json list = json::array();
  for (const ledger::RunRecord& run : runs) {
    // An undo has no date range of its own to show, so its dates are null instead of whatever the
    // record holds.
    const bool undo = run.kind == "undo";
    // An empty finish time becomes null, so a reader need not tell an empty string from a time.
    list.push_back({{"run", run.id},
                    {"started", run.started},
                    {"finished", run.finished.empty() ? json() : json(run.finished)},
                    {"user", run.user},
                    {"host", run.host},
                    {"kind", run.kind},
                    {"account", run.account ? json(*run.account) : json()},
                    {"start_date", undo ? json() : Date(run.startDate, false)},
                    {"cutoff_date", undo ? json() : Date(run.cutoffDate, true)},
                    {"outcome", run.outcome},
                    {"members_done", run.membersDone},
                    {"members_selected", run.membersSelected ? json(*run.membersSelected) : json()},
                    {"undoes", run.undoes ? json(*run.undoes) : json()},
                    {"undone_by", run.undoneBy ? json(*run.undoneBy) : json()},
                    {"notices", Lines(run.notices)},
                    {"billing", run.billing}});
  }
  return Document(list);
}

std::string UndoJson(const ui::TakenBack& done) {
  // Built apart, so that an undo that mended nothing still has an empty array under its key.
  json mended = json::array();
  for (const recalc::MendedRun& run : done.mended)
    mended.push_back(
        {{"run", run.run}, {"members_kept", run.membersKept}, {"members_taken_back", run.membersTakenBack}});
  return Document({{"run", done.undo.run},
                   {"undo_run", done.undo.undoRun},
                   {"rows_restored", done.undo.rowsRestored},
                   {"left_alone", done.undo.leftAlone},
                   {"mended", mended}});
}

}  // namespace quellat::apps
