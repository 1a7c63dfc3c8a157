#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "bench/BenchData.h"
#include "bench/ChildProcess.h"

namespace quellat::bench {

// What the billing system's stand-in did beside a run, and what of it was found after.
struct WriterFigures {
  std::int64_t sales = 0;   // sales posted into armonthly, committed
  std::int64_t edits = 0;   // edits of an ar row, committed
  std::int64_t failed = 0;  // transactions that gave up (the busy timeout passed, or an error)
  std::string firstError;
  double longestMs = 0;          // the longest whole write, from "begin" to the commit done, failed ones too
  std::string longestFile;       // the file that longest write was for
  double longestLockMs = 0;      // ... of it, waiting for the write lock ("begin immediate")
  double longestCommitMs = 0;    // ... of it, in "commit"
  double longestLockWaitMs = 0;  // the longest wait for the write lock of any write
  std::string longestLockWaitFile;
  std::int64_t over100Ms = 0;  // writes that waited more than 100 ms
  double p99Ms = 0;
  std::int64_t salesFound = 0;   // the writer's rows found in armonthly after the run
  bool salesTotalFound = false;  // ... with the sum of the totals it posted
  std::int64_t editedRows = 0;   // ar rows it edited
  std::int64_t editsFound = 0;   // ... that hold its last edit after the run

  std::int64_t Writes() const { return sales + edits; }
};

// The writer, run as a child of the benchmark (`quellat-bench --child writer`): every
// 5 ms it posts a sale dated in the month of `cutoffDate` into daily.mdb for a random
// member and edits that member's ar row in master2.mdb (its phone, a field no run
// writes), each in a transaction of its own with SQLite's ordinary 5-second busy timeout,
// as the billing system would. It writes "ready" once its first writes are committed,
// stops when its standard input ends, checks that every write it committed is in the
// files, and writes its figures. Returns its exit code.
int RunWriter(const std::filesystem::path& dir, std::int64_t cutoffDate);

// The writer started beside a run on the files in `dir` (by the benchmark program
// `self`); it is writing when the constructor returns.
class WriterBeside {
 public:
  WriterBeside(const std::string& self, const std::filesystem::path& dir, const DateRange& range);
  // Stops it and gives its figures; throws std::runtime_error when it failed.
  WriterFigures Finish();

 private:
  BackgroundChild child_;
};

}  // namespace quellat::bench
