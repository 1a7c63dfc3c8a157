/*
 * Prepares the ledger files that a benchmark works on and measures what is in them and in the
 * journal afterwards. MakeData builds a pristine folder once, FreshCopy replaces a working folder
 * with its two files, and DropLedgerIndex takes an index away. FullHistory and LastMonths turn a
 * ledger's size into the dates that CountRange counts between. ReadJournal and ReadServerJournal
 * share one tally, for a journal in a file and one in a database. Failures are thrown, so a figure
 * that is returned was really read.
 */
#include "bench/BenchData.h"

#include <sqlite3.h>

#include <fstream>
#include <stdexcept>

#include "bench/ChildProcess.h"
#include "ledger/Journal.h"
#include "ledger/backend/OpenBackend.h"
#include "ledger/sqlite/JournalFile.h"

namespace quellat::bench {
namespace {

constexpr int kFirstYear = 2016;  // the demo ledger's first month is January 2016
const char* const kFiles[] = {"master2.mdb", "daily.mdb"};
// Written as the last step of MakeData, so its presence means that the files beside it are whole.
const char* const kCompleteStamp = "complete";
const std::string kJournal(ledger::kJournalFile);

// A file of the working copy, opened without creating it.
class Database {
 public:
  Database(const std::filesystem::path& file, int flags) : name_(file.string()) {
    if (sqlite3_open_v2(name_.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
      // SQLite usually hands back a handle even when opening fails. It must be closed here, after
      // its message is copied, because the destructor does not run for a constructor that throws.
      sqlite3_close(db_);
      throw std::runtime_error("cannot open " + name_ + ": " + message);
    }
  }
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      // The message is copied before SQLite's buffer is freed, and the statement is added so that
      // the exception tells which one failed.
      const std::string message = error ? error : sqlite3_errmsg(db_);
      sqlite3_free(error);
      throw std::runtime_error(name_ + ": " + message + ": " + sql);
    }
  }

  std::int64_t Count(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    std::int64_t count = -1;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
      count = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    if (count < 0) throw std::runtime_error(name_ + ": " + sqlite3_errmsg(db_) + ": " + sql);
    return count;
  }

 private:
  std::string name_;
  sqlite3* db_ = nullptr;
};

// Counts months from 0: index 0 gives 201601, and index 13 gives year 2017 and month 2, so 201702.
std::string MonthText(int monthIndex) {
  const int year = kFirstYear + monthIndex / 12;
  const int month = monthIndex % 12 + 1;
  return std::to_string(year * 100 + month);
}

// Both month indexes are included. The typed cutoff ends in 31 whatever the month's length, while
// the numeric one ends in 32 and so lies after each real day.
DateRange Range(int firstMonth, int lastMonth) {
  DateRange range;
  range.startTyped = MonthText(firstMonth) + "00";
  range.cutoffTyped = MonthText(lastMonth) + "31";
  range.start = std::stoi(range.startTyped);
  range.cutoff = std::stoll(MonthText(lastMonth) + "32");
  return range;
}

}  // namespace

DateRange FullHistory(const DataSize& size) { return Range(0, size.months - 1); }

// With 120 months in the ledger and 12 asked for, the range runs from index 108 to 119, which is
// 202501 to 202512. A ledger no longer than `months` is taken whole, from index 0.
DateRange LastMonths(const DataSize& size, int months) {
  return Range(size.months > months ? size.months - months : 0, size.months - 1);
}

bool MakeData(const std::string& demoProgram, const std::filesystem::path& dir, const DataSize& size,
              const std::string& journalMode) {
  // The stamp does not record size, seed or journal mode, so each combination needs a folder of
  // its own. A folder without the stamp is taken as half made and is deleted with everything in
  // it.
  if (std::filesystem::exists(dir / kCompleteStamp)) return false;
  std::filesystem::remove_all(dir);
  const ChildResult made = RunChild({demoProgram, dir.string(), "--members", std::to_string(size.members),
                                     "--months", std::to_string(size.months), "--seed",
                                     std::to_string(size.seed), "--journal-mode", journalMode});
  // Checked before the stamp is written, so that a failed attempt is made again from nothing next
  // time.
  if (made.exitCode != 0) throw std::runtime_error("quellat-demo failed: " + made.errorOutput);
  std::ofstream(dir / kCompleteStamp) << "made by quellat-demo\n";
  return true;
}

void FreshCopy(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::remove_all(to);
  std::filesystem::create_directories(to);
  // Only the two billing files are taken over; the stamp stays behind.
  for (const char* file : kFiles) std::filesystem::copy_file(from / file, to / file);
  if (std::filesystem::exists(to / kJournal))
    throw std::logic_error("the working copy must start without " + kJournal);
}

void DropLedgerIndex(const std::filesystem::path& dir) {
  // Opened without the create flag, so a missing daily.mdb is an error instead of a new, empty
  // database.
  Database daily(dir / "daily.mdb", SQLITE_OPEN_READWRITE);
  daily.Exec("drop index armonthly_member_date");
}

namespace {

// Read as a program reads it: a batch at a time, so that a first run's millions of rows
// need not be held at once.
void CountJournal(ledger::Journal& journal, JournalFigures& figures) {
  // Each applied batch counts as one change and adds its row count. Batches still pending are
  // counted apart, and their rows are not added.
  for (const ledger::RunRecord& run : journal.Runs())
    for (const std::int64_t batch : journal.AppliedBatches(run.id)) {
      ++figures.changes;
      figures.rows += static_cast<std::int64_t>(journal.BatchChanges(batch).size());
    }
  figures.pendingBatches = static_cast<std::int64_t>(journal.PendingBatches().size());
}

}  // namespace

JournalFigures ReadServerJournal(const std::string& odbc) {
  JournalFigures figures;
  ledger::Backend backend =
      ledger::OpenBackend(ledger::StoreChoice{odbc, odbc}, ledger::BackendParts::Journal);
  // The file version goes by whether the file is there; here a journal exists once it lists at
  // least one run.
  figures.exists = !backend.journal->Runs().empty();
  CountJournal(*backend.journal, figures);
  return figures;
}

JournalFigures ReadJournal(const std::filesystem::path& dir) {
  JournalFigures figures;
  const std::filesystem::path file = dir / kJournal;
  if (!std::filesystem::exists(file)) return figures;
  figures.exists = true;
  // Measured before it is opened here: opening may leave a WAL of its own.
  figures.bytes = std::filesystem::file_size(file);
  std::error_code noWal;
  // A missing WAL is an ordinary case: the error code takes it without a throw, and the main
  // file's size stands alone.
  const std::uintmax_t wal = std::filesystem::file_size(file.string() + "-wal", noWal);
  if (!noWal) figures.bytes += wal;
  CountJournal(*ledger::OpenJournalFile(file.string()), figures);
  return figures;
}

RangeCounts CountRange(const std::filesystem::path& dir, const DateRange& range) {
  sqlite3* db = nullptr;
  const std::string daily = (dir / "daily.mdb").string();
  if (sqlite3_open_v2(daily.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + daily);
  }
  const std::string master = (dir / "master2.mdb").string();
  // The members are in the other file, hence the attach. Both subqueries use the same condition on
  // ar, so the entries counted belong to the members counted. The comparison yields 1 or 0 for an
  // entry, and its sum is the number of balance forwards.
  const std::string sql =
      "attach database '" + master +
      "' as m; "
      "select count(*), sum(architnum = 'BALFWD'), (select count(*) from m.ar where acctnumber >= 1) "
      "from armonthly where architdate between " +
      std::to_string(range.start) + " and " + std::to_string(range.cutoff) +
      " and armemberacctnum in (select acctnumber from m.ar where acctnumber >= 1)";
  RangeCounts counts;
  // Captures nothing, so that it can serve as SQLite's C callback; the result goes through the
  // pointer. The query yields a single row, and the sum over no entries is null, which is read as
  // 0. Returning 0 lets SQLite go on.
  auto take = [](void* out, int, char** values, char**) {
    auto* c = static_cast<RangeCounts*>(out);
    c->entries = values[0] ? std::stoll(values[0]) : 0;
    c->balanceForwards = values[1] ? std::stoll(values[1]) : 0;
    c->members = values[2] ? std::stoll(values[2]) : 0;
    return 0;
  };
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), take, &counts, &error) != SQLITE_OK) {
    const std::string message = error ? error : "unknown";
    sqlite3_free(error);
    sqlite3_close(db);
    throw std::runtime_error("cannot count the entries: " + message);
  }
  sqlite3_close(db);
  return counts;
}

}  // namespace quellat::bench
