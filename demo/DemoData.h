#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace quellat::demo {

// How much demo data to make. The ledger runs month by month from January 2016, so 120
// months end with December 2025.
struct DemoSize {
  int members = 200;  // rows of ar, 1 to kMaxMembers
  int months = 24;    // months of armonthly entries, 1 to kMaxMonths
  std::uint64_t seed = 1;
};

inline constexpr int kMaxMembers = 1'000'000;
inline constexpr int kMaxMonths = 1200;
inline constexpr int kFirstYear = 2016;

// The journal mode the files are left in: WAL, or SQLite's default rollback journal
// (journal_mode=delete), as many billing systems keep their files.
enum class DemoJournalMode { Wal, Delete };

// What MakeDemoData wrote.
struct DemoCounts {
  std::int64_t members = 0;                // rows of ar
  std::int64_t subAccounts = 0;            // of those, numbers with a fractional part
  std::int64_t entries = 0;                // rows of armonthly
  std::int64_t balanceForwardEntries = 0;  // of those, the monthly "BALFWD" entries
  std::int64_t starredEntries = 0;         // of those, architnum beginning with "*"
};

// A refusal or failure of MakeDemoData; the text names the file or directory concerned.
class DemoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Creates `dir` if missing and writes "master2.mdb" (table ar) and "daily.mdb" (table
// armonthly) into it, in `mode` (WAL unless told), as the billing system's monthly processing
// leaves them: for each month, for each member in ar order, one "BALFWD" entry dated
// day 00 with stale totals, then the member's sales and payments of that month. The
// same size and seed give the same rows.
// Throws DemoError, writing nothing, when a size is out of range or when either file (or
// a journal beside it) already exists; a failure while writing removes both files again.
DemoCounts MakeDemoData(const std::filesystem::path& dir, const DemoSize& size,
                        DemoJournalMode mode = DemoJournalMode::Wal);

}  // namespace quellat::demo
