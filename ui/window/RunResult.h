#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ledger/Journal.h"
#include "recalc/ChangeReport.h"
#include "recalc/RunRecalculation.h"
#include "recalc/RunSummary.h"

namespace quellat::ui {

// A run or preview as the window shows, prints and saves it: this session's run with all
// it reported, or an older run as the journal kept it.
struct RunResult {
  std::int64_t run = 0;  // the journal's number; 0 for a preview
  bool preview = false;
  std::string members;  // what it recalculated: "all accounts", "account # 1234.5"
  std::string dates;    // "2016-01 b/f to 2017-12-31"
  std::string started;  // "2026-12-18 21:13:30"
  std::string by;       // "anna@office"
  std::string folder;   // the billing files' folder or databases
  std::string outcome;  // "done", "stopped", "failed", ... as the journal says it
  recalc::RunSummary summary;
  bool timed = false;   // summary.taken is known: a run of this session
  std::string notices;  // what the run noticed about the data, a line each
  std::vector<recalc::MemberChanges> changes;
};

// The result of this session's run or preview, from what it reported.
RunResult ResultOfRun(const recalc::RunParameters& parameters, const recalc::RunReport& report,
                      std::vector<recalc::MemberChanges> changes, const std::string& started,
                      const std::string& folder);
// An older run, from its record and the members the journal kept with it.
RunResult ResultOfJournaledRun(const ledger::RunRecord& record, std::vector<recalc::MemberChanges> changes);

// "Run 7", "The preview".
std::string ResultName(const RunResult& result);
// What the strip says once a run has ended, short enough for it: "Done: 4,999 members,
// 1,234 changed", "Preview: 1,234 of 4,999 would change", "Stopped after 1,072 of 5,000",
// "Not finished: 3 to run again".
std::string ShortResultText(const RunResult& result, const recalc::NumberForm& form);
// True when the run did not end as it should: stopped, not finished, failed.
bool ResultNeedsAttention(const RunResult& result);
// The whole result as the result dialog shows it, one paragraph a line: what and when,
// the summary, the stop, the notices.
std::vector<std::string> WholeResultLines(const RunResult& result, const recalc::NumberForm& form);

}  // namespace quellat::ui
