#pragma once

#include <cstdint>
#include <filesystem>

namespace quellat::bench {

// What the floor did, to be told beside its time.
struct FloorCounts {
  std::int64_t entries = 0;    // ledger entries walked
  std::int64_t rewritten = 0;  // later "BALFWD" entries rewritten
  std::int64_t members = 0;    // ar rows reset
};

// The all-accounts recalculation of the billing files in `dir` from `startDate` to
// `cutoffDate`, computed the fastest plain way: one pass over armonthly in
// (armemberacctnum, architdate) order, all updates in one transaction per file, prepared
// statements, amounts as ten-thousandths in 64 bits. It exists only to be compared with
// the real run, row by row and in time. Throws std::runtime_error on any failure.
FloorCounts RunFloor(const std::filesystem::path& dir, std::int32_t startDate, std::int64_t cutoffDate);

}  // namespace quellat::bench
