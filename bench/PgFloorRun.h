#pragma once

#include <cstdint>
#include <string>

#include "bench/FloorRun.h"

namespace quellat::bench {

// (f): the all-accounts recalculation of the tables on a PostgreSQL server (libpq
// `conninfo`), the fastest plain way, as RunFloor does it on the files: one pass over
// armonthly in (armemberacctnum, architdate) order, amounts as ten-thousandths in 64 bits,
// the updates sent a thousand rows a statement, all in one transaction. It exists only to
// be compared with the ODBC store's run, row by row and in time. Throws
// std::runtime_error on any failure.
FloorCounts RunPgFloor(const std::string& conninfo, std::int32_t startDate, std::int64_t cutoffDate);

}  // namespace quellat::bench
