#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "ledger/Money.h"
#include "recalc/ChangeReport.h"
#include "recalc/Operator.h"

namespace quellat::recalc {

// How numbers are written in what Quellat adds to the system's own texts: counts and
// amounts with a mark between thousands, amounts with two to four decimals as stored. The
// window gives its locale's marks; the command line and the journal keep these. Account
// numbers, the system's own texts and the CSV stay plain decimal.
struct NumberForm {
  std::string group = ",";
  std::string decimal = ".";
};

// The figures of a run or preview, for the line that ends it.
struct RunSummary {
  bool preview = false;
  bool stopped = false;  // stopped on request before every member was done
  std::int64_t membersSelected = 0;
  std::int64_t membersProcessed = 0;  // settled: stored, left alone or previewed
  std::int64_t membersStored = 0;
  std::int64_t balancesChanged = 0;  // members whose balance forward changed
  ledger::Money balfwdBefore;        // sums over the members processed
  ledger::Money balfwdAfter;
  std::int64_t entriesRewritten = 0;
  std::int64_t warnings = 0;
  std::int64_t membersLeft = 0;  // left for another program's change
  std::chrono::milliseconds taken{0};

  // Not finished: members another program changed during the run are left as they were.
  bool LeftMembers() const { return membersLeft > 0; }
};

// Adds one member's fate to the summary's figures: processed, stored when `stored`, its
// balance forward before and after, its rewrites and warnings, left for another program.
// Throws StoreError(kOverflow) when a sum leaves the money range.
void CountMember(RunSummary& summary, const MemberChanges& member, bool stored);

// "5,000 members processed, 1,234 balances changed, balance forward 1,234,567.89 before
// and 1,240,000.00 after, 9,876 entries rewritten, 3 warnings, in 4.2 s." A preview
// starts "Preview, nothing written: ", a stopped run "Stopped: " and its count says "of"
// the members selected. Members left for another program's change end it with a
// sentence that says the run is not finished and must be run again.
std::string SummaryText(const RunSummary& summary, const NumberForm& form = {});
// The sentence about members another program changed during the run; empty when none were.
std::string LeftMembersText(const RunSummary& summary, const NumberForm& form = {});

// After a stop: how far the run got and that running again finishes it.
std::string StoppedRunText(const RunSummary& summary, const NumberForm& form = {});

// 5000 as "5,000".
std::string CountText(std::int64_t count, const NumberForm& form = {});
// "5,000 members", "1 member": the count and the noun that fits it.
std::string CountedText(std::int64_t count, std::string_view one, std::string_view many,
                        const NumberForm& form = {});
// An amount as the summary writes it: "1,234,567.89", "150.00", "-0.0412".
std::string AmountText(const ledger::Money& amount, const NumberForm& form = {});

// A LedgerDate as a date: day 00, the balance forward of its month, as "2016-01 b/f"
// (brought forward); day 32, the cutoff's end of month, as the month's last day
// ("2017-12-31"); another day as itself ("2016-01-15"). A number that is no such date
// is written as it is.
std::string LedgerDateText(double ledgerDate);
// A cutoff date whose day is 32, the end of its month, as the month's last day: 20171232
// gives 20171231. Any other date is given as it is.
double CutoffDay(double cutoffDate);
// "2016-01 b/f to 2017-12-31".
std::string DateRangeText(std::int32_t startDate, double cutoffDate);

// How far a run is, as the window's strip and the terminal's line say it: "1,072 of 5,000
// members, about 42 s left"; without the time left until the run has an estimate and once
// every member is done.
std::string ProgressText(const RunProgress& progress, const NumberForm& form = {});
// A time left: "42 s", "3 min", "2 h 5 min".
std::string TimeLeftText(std::chrono::seconds left);
// "waiting for daily.mdb, locked by another program".
std::string LockWaitText(std::string_view fileName);

}  // namespace quellat::recalc
