#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "ledger/Money.h"
#include "recalc/Operator.h"

namespace quellat::recalc {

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
};

// "5,000 members processed, 1,234 balances changed, balance forward 1234567.89 before and
// 1240000 after, 9,876 entries rewritten, 3 warnings, 0 members left for another program's
// change, in 4.2 s." A preview starts "Preview, nothing written: ".
std::string SummaryText(const RunSummary& summary);

// After a stop: how far the run got and that running again finishes it.
std::string StoppedRunText(const RunSummary& summary);

// 5000 as "5,000".
std::string CountText(std::int64_t count);

// How far a run is, as the window's strip and the terminal's line say it: "1,072 of 5,000
// members, about 42 s left"; without the time left until the run has an estimate and once
// every member is done.
std::string ProgressText(const RunProgress& progress);
// A time left: "42 s", "3 min", "2 h 5 min".
std::string TimeLeftText(std::chrono::seconds left);
// "waiting for daily.mdb, locked by another program".
std::string LockWaitText(std::string_view fileName);

}  // namespace quellat::recalc
