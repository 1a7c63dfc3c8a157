#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "bench/BenchData.h"
#include "bench/ChildProcess.h"
#include "bench/WriterBeside.h"

namespace quellat::bench {

// Every run of one variant at one size.
struct Measured {
  std::string label;
  DateRange range;
  std::vector<ChildResult> runs;
  std::vector<std::string> differences;  // one per run that left other rows than its floor
  std::vector<std::string> failures;     // any other check a run failed
  bool compared = true;                  // false: its rows are not compared with a floor
  // The journal each run left; for a run again on its own result, also the journal its
  // first run left. Empty for a floor, which keeps none.
  std::vector<JournalFigures> journals;
  std::vector<JournalFigures> firstJournals;
  std::int64_t floorRowsChanged = -1;  // the rows its floor changed; -1 when not known
  std::vector<WriterFigures> writers;  // the writer beside each run, if one ran

  double MedianSeconds() const;
  double MedianCpuSeconds() const;
  long MedianPeakKiB() const;
};

// The runs on files of one journal mode.
struct ModeRuns {
  std::string mode;  // "wal" or "delete", as kJournalModes names them
  std::int64_t fullEntries = 0;
  std::int64_t fullBalanceForwards = 0;
  std::int64_t typicalEntries = 0;
  std::int64_t smallEntries = 0;
  std::map<std::string, Measured> main;       // by variant key: a, b, c, c12, d, n, p, r, t, w
  std::map<std::string, Measured> smallRuns;  // a, c, d at the small size
};

struct Report {
  DataSize size;
  DataSize small;
  int runs = 0;
  bool windowAvailable = false;
  bool smoke = false;  // too small to time
  std::vector<ModeRuns> modes;
  // On a server: e and f, at the size and at the small size.
  std::map<std::string, Measured> server;
  std::map<std::string, Measured> serverSmall;

  // Every compared run left its floor's rows and every other check held.
  bool AllPassed() const;
};

std::string FormatSeconds(double seconds);
// The table of times, rates, peak memory and ratios, with the targets.
void PrintReport(std::ostream& out, const Report& report);

}  // namespace quellat::bench
