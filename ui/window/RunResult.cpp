/*
 * Gathers what is known of a run in a RunResult and puts it into words. ResultOfRun fills it from
 * the report of a run just made, ResultOfJournaledRun from a journal record and the member
 * changes, so that the same text functions serve both. Only ResultOfRun sets timed, and
 * WholeResultLines goes by it to choose between SummaryText and a plain list of figures.
 * ShortResultText gives a single line, WholeResultLines the full account.
 */
#include "ui/window/RunResult.h"

#include "ledger/RunStamp.h"
#include "recalc/RunKinds.h"
#include "ui/dialogue/HistoryTable.h"

namespace quellat::ui {

RunResult ResultOfRun(const recalc::RunParameters& parameters, const recalc::RunReport& report,
                      std::vector<recalc::MemberChanges> changes, const std::string& started,
                      const std::string& folder) {
  RunResult result;
  result.run = report.run;
  result.preview = report.summary.preview;
  const recalc::RunKind& kind = recalc::RunKindOf(parameters.runMode);
  result.members = recalc::MembersText(kind, parameters.accountNumber);
  result.dates = recalc::DateRangeText(parameters.startDate, parameters.cutoffDate);
  result.started = started;
  // Read from the current process, so this holds only when called by the user and on the host that
  // made the run. A journaled run takes both from its record instead.
  result.by = ledger::UserName() + "@" + ledger::ThisHost();
  result.folder = folder;
  switch (report.outcome) {
    case recalc::RunOutcome::Done:
    // Both outcomes become the same word, so code that reads only the outcome text cannot tell
    // them apart.
    case recalc::RunOutcome::AccountMissing: result.outcome = "done"; break;
    case recalc::RunOutcome::Stopped: result.outcome = "stopped"; break;
    case recalc::RunOutcome::Refused: result.outcome = "refused"; break;
  }
  result.summary = report.summary;
  result.timed = true;
  result.notices = recalc::RunNoticeText(report);
  result.changes = std::move(changes);
  return result;
}

RunResult ResultOfJournaledRun(const ledger::RunRecord& record, std::vector<recalc::MemberChanges> changes) {
  RunResult result;
  result.run = record.id;
  result.members = RunKindText(record);
  // An undo keeps an empty date range, and WholeResultLines then drops the "from" part of its
  // first line.
  if (record.kind != "undo") result.dates = recalc::DateRangeText(record.startDate, record.cutoffDate);
  result.started = record.started;
  result.by = record.user + "@" + record.host;
  result.folder = record.billing;
  result.outcome = record.outcome;
  result.notices = record.notices;
  recalc::RunSummary& summary = result.summary;
  summary.stopped = record.outcome == "stopped";
  // The summary is added up again from the members, and this has to happen before the vector is
  // moved into the result below.
  for (const recalc::MemberChanges& member : changes)
    recalc::CountMember(summary, member, !member.changedElsewhere);
  // Follows the loop because the fallback is the count it left: with no selected count in the
  // record and 12 members processed, this is 12. The record's own stored count then replaces
  // whatever the loop arrived at.
  summary.membersSelected = record.membersSelected.value_or(summary.membersProcessed);
  summary.membersStored = record.membersDone;
  result.changes = std::move(changes);
  return result;
}

std::string ResultName(const RunResult& result) {
  return result.preview ? "The preview" : "Run " + std::to_string(result.run);
}

bool ResultNeedsAttention(const RunResult& result) {
  // ResultOfRun never sets "failed" or "interrupted", so these two can come only from a journal
  // record.
  return result.summary.stopped || result.summary.LeftMembers() || result.outcome == "failed" ||
         result.outcome == "interrupted";
}

std::string ShortResultText(const RunResult& result, const recalc::NumberForm& form) {
  const recalc::RunSummary& s = result.summary;
  using recalc::CountText;
  // The order of the tests decides which message wins. A stop comes first, even if members were
  // also left, and gives for example "Stopped after 40 of 120". Members left come next, ahead of
  // the preview and done texts, so an unfinished run is never announced as done.
  if (s.stopped)
    return (result.preview ? "Preview stopped after " : "Stopped after ") +
           CountText(s.membersProcessed, form) + " of " + CountText(s.membersSelected, form);
  if (s.LeftMembers()) return "Not finished: " + CountText(s.membersLeft, form) + " to run again";
  if (result.preview)
    return "Preview: " + CountText(s.balancesChanged, form) + " of " + CountText(s.membersProcessed, form) +
           " would change";
  return "Done: " + recalc::CountedText(s.membersProcessed, "member", "members", form) + ", " +
         CountText(s.balancesChanged, form) + " changed";
}

// The order of the lines matters to callers: what was run, then who started it and how it ended,
// then the figures, and last the notices if there are any.
std::vector<std::string> WholeResultLines(const RunResult& result, const recalc::NumberForm& form) {
  std::vector<std::string> lines;
  std::string what = ResultName(result) + (result.preview ? " of " : " recalculated ") + result.members;
  if (!result.dates.empty()) what += " from " + result.dates;
  lines.push_back(what + ".");
  lines.push_back("Started " + result.started + " by " + result.by +
                  (result.folder.empty() ? "" : " in " + result.folder) + "; " +
                  (result.preview ? "nothing was written." : "it " + HowItEnded(result.outcome) + "."));
  if (result.timed) {
    lines.push_back(recalc::SummaryText(result.summary, form));
  } else {
    std::string figures =
        recalc::CountedText(result.summary.membersStored, "member", "members", form) + " stored";
    figures +=
        ", " + recalc::CountedText(result.summary.balancesChanged, "balance", "balances", form) + " changed";
    figures += ", balance forward " + recalc::AmountText(result.summary.balfwdBefore, form) + " before and " +
               recalc::AmountText(result.summary.balfwdAfter, form) + " after";
    figures +=
        ", " + recalc::CountedText(result.summary.entriesRewritten, "entry", "entries", form) + " rewritten";
    figures += ", " + recalc::CountedText(result.summary.warnings, "warning", "warnings", form) + ".";
    lines.push_back(figures);
    if (result.summary.LeftMembers()) lines.push_back(recalc::LeftMembersText(result.summary, form));
  }
  // A journaled run that was stopped gets no such line; its outcome is already worded in the
  // second line through HowItEnded.
  if (result.summary.stopped && result.timed) lines.push_back(recalc::StoppedRunText(result.summary, form));
  if (!result.notices.empty()) lines.push_back(result.notices);
  return lines;
}

}  // namespace quellat::ui
