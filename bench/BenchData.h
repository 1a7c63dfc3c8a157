#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace quellat::bench {

struct DataSize {
  int members = 20000;
  int months = 120;
  std::uint64_t seed = 1;
};

// A range of months as the operator types it, and as the walk receives it.
struct DateRange {
  std::string startTyped;   // 20160100
  std::string cutoffTyped;  // 20251231
  std::int32_t start = 0;   // 20160100
  std::int64_t cutoff = 0;  // 20251232, the end of the cutoff month
};

// The whole ledger of `size`, from its first month to its last, and its last `months`.
DateRange FullHistory(const DataSize& size);
DateRange LastMonths(const DataSize& size, int months);

// The journal modes the billing files are measured in: WAL, and SQLite's default rollback
// journal (journal_mode=delete), as `quellat-demo --journal-mode` writes them.
inline constexpr const char* kJournalModes[] = {"wal", "delete"};

// The pristine files of `size` in `dir`, in `journalMode`, made by quellat-demo
// (`demoProgram`) unless an earlier run left them complete there. True when they were
// made now.
bool MakeData(const std::string& demoProgram, const std::filesystem::path& dir, const DataSize& size,
              const std::string& journalMode);

// Replaces `to` with a fresh copy of the two files in `from`. Whatever `to` held goes,
// the journal an earlier run left there too: each run starts as the first in its folder.
void FreshCopy(const std::filesystem::path& from, const std::filesystem::path& to);

// Drops the ledger's member index from the daily.mdb in `dir`; throws when it has none.
void DropLedgerIndex(const std::filesystem::path& dir);

// The journal a run left in `dir`.
struct JournalFigures {
  bool exists = false;
  std::int64_t changes = 0;         // batches applied
  std::int64_t rows = 0;            // the billing files' rows those batches hold
  std::int64_t pendingBatches = 0;  // journaled and never marked applied
  std::uintmax_t bytes = 0;         // the file, with its WAL if one is left
};
JournalFigures ReadJournal(const std::filesystem::path& dir);
// The same of the journal's tables in the database `odbc` names; no bytes are counted.
JournalFigures ReadServerJournal(const std::string& odbc);

struct RangeCounts {
  std::int64_t entries = 0;          // walked by an all-accounts run
  std::int64_t balanceForwards = 0;  // of those, "BALFWD" entries
  std::int64_t members = 0;          // the ar rows the run selects
};
// What an all-accounts run over `range` walks in the files in `dir`.
RangeCounts CountRange(const std::filesystem::path& dir, const DateRange& range);

}  // namespace quellat::bench
