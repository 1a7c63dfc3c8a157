#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "bench/BenchData.h"
#include "bench/ChildProcess.h"

namespace quellat::bench {

// Every run of one variant at one size.
struct Measured {
  std::string label;
  DateRange range;
  std::vector<ChildResult> runs;
  std::vector<std::string> differences;  // one per run that left other rows than its floor

  double MedianSeconds() const;
  double MedianCpuSeconds() const;
  long MedianPeakKiB() const;
};

struct Report {
  DataSize size;
  DataSize small;
  int runs = 0;
  std::int64_t fullEntries = 0;
  std::int64_t fullBalanceForwards = 0;
  std::int64_t typicalEntries = 0;
  std::int64_t smallEntries = 0;
  bool windowAvailable = false;
  bool smoke = false;  // too small to time
  std::map<std::string, Measured> main;       // by variant key: a, b, c, c12, d
  std::map<std::string, Measured> smallRuns;  // a, c, d at the small size

  bool AllIdentical() const;
};

std::string FormatSeconds(double seconds);
// The table of times, rates, peak memory and ratios, with the targets.
void PrintReport(std::ostream& out, const Report& report);

}  // namespace quellat::bench
