/*
 * Recalculates the balances of all members in a single ordered walk over armonthly and writes them
 * into both files. The rows of ar are first gathered by account number; the entries then arrive
 * sorted by account, so a change of account closes one member and opens the next. A running total
 * in whole units goes into later monthly entries as they are met and into the member's ar rows at
 * the end. Errors found along the way are thrown, which leaves the function before its commits.
 */
#include "bench/FloorRun.h"

#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "ledger/sqlite/Connection.h"

namespace quellat::bench {
namespace {

// Amounts are summed as integers, so that long sums gather no binary rounding error: 12.5 is
// carried as 125000.
constexpr std::int64_t kUnitsPerWhole = 10000;

// Must be called right after the failing call, as sqlite3_errmsg tells of the most recent one on
// the handle.
[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
  throw std::runtime_error("floor: " + what + ": " + sqlite3_errmsg(db));
}

class Prepared {
 public:
  Prepared(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) Fail(db, sql);
  }
  ~Prepared() { sqlite3_finalize(stmt_); }
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;
  sqlite3_stmt* get() const { return stmt_; }

  // Runs a statement that gives no rows and makes it ready for the next bindings.
  void RunOnce() {
    if (sqlite3_step(stmt_) != SQLITE_DONE) Fail(db_, sqlite3_sql(stmt_));
    // A reset keeps the old bindings, so callers bind every parameter anew before each run.
    sqlite3_reset(stmt_);
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(db, sql);
}

// Binds an amount as the store writes one: a whole number when it has no fraction.
void BindAmount(sqlite3_stmt* stmt, int index, std::int64_t units) {
  // 120000 is stored as the integer 12 and 125000 as the real 12.5. The stored type matters,
  // because the row digests tell 12 from 12.0.
  if (units % kUnitsPerWhole == 0)
    sqlite3_bind_int64(stmt, index, units / kUnitsPerWhole);
  else
    sqlite3_bind_double(stmt, index, static_cast<double>(units) / kUnitsPerWhole);
}

// The total of an entry in ten-thousandths, or false for an entry without one. The demo
// files hold whole numbers and reals only; anything else is refused, not guessed.
bool TotalUnits(sqlite3_stmt* stmt, int column, std::int64_t& units) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL: return false;
    case SQLITE_INTEGER:
      if (__builtin_mul_overflow(sqlite3_column_int64(stmt, column), kUnitsPerWhole, &units))
        throw std::runtime_error("floor: a total beyond the money range");
      return true;
    case SQLITE_FLOAT: {
      const double scaled = sqlite3_column_double(stmt, column) * kUnitsPerWhole;
      // llround needs a value that fits 64 bits, and the limit is 2 to the power 63. Written as a
      // negated "less than", the test refuses NaN too.
      if (!(std::fabs(scaled) < 9223372036854775808.0))
        throw std::runtime_error("floor: a total beyond the money range");
      // A fraction such as 12.34 has no exact binary form; rounding gives 123400 even where the
      // product falls slightly beside it.
      units = std::llround(scaled);
      return true;
    }
    default: throw std::runtime_error("floor: a total stored as text");
  }
}

bool IsBalanceForwardAccount(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL: return false;
    case SQLITE_INTEGER:
    // Anything below 1 counts, zero and negative numbers included, but a null does not.
    case SQLITE_FLOAT: return sqlite3_column_double(stmt, column) < 1;
    default: throw std::runtime_error("floor: an aracctnum stored as text");
  }
}

bool IsMonthlyItem(sqlite3_stmt* stmt, int column) {
  const int type = sqlite3_column_type(stmt, column);
  if (type != SQLITE_TEXT && type != SQLITE_BLOB) return false;
  // Just these six bytes match: lower case or a trailing space makes it another item.
  return sqlite3_column_bytes(stmt, column) == 6 &&
         std::memcmp(sqlite3_column_blob(stmt, column), "BALFWD", 6) == 0;
}

}  // namespace

FloorCounts RunFloor(const std::filesystem::path& dir, std::int32_t startDate, std::int64_t cutoffDate) {
  // Opened as the store opens them, so that both work under the same journal, sync and
  // cache settings; from here on only the raw handles are used.
  auto masterConnection = ledger::Connection::Open((dir / "master2.mdb").string());
  auto dailyConnection = ledger::Connection::Open((dir / "daily.mdb").string());
  sqlite3* master = masterConnection->Handle();
  sqlite3* daily = dailyConnection->Handle();

  // The key is a double so that an account number stored as 1001 in one table and as 1001.0 in the
  // other still meets. Several ar rows may share a number, and all of them receive its total.
  std::unordered_map<double, std::vector<std::int64_t>> members;  // acctnumber -> ar rows
  {
    Prepared select(master, "select _rowid_, acctnumber from ar where acctnumber >= 1");
    while (sqlite3_step(select.get()) == SQLITE_ROW)
      members[sqlite3_column_double(select.get(), 1)].push_back(sqlite3_column_int64(select.get(), 0));
  }

  // An immediate transaction takes the write lock at once, so a file locked by another writer
  // shows up here rather than in the middle of the walk.
  Exec(daily, "begin immediate");
  Exec(master, "begin immediate");
  FloorCounts counts;
  {
    // The sorting by account is what lets one set of running variables serve all members. The
    // updates below change none of the columns this query filters or sorts by, so they do not
    // disturb the walk.
    Prepared entries(daily,
                     "select _rowid_, armemberacctnum, aracctnum, architnum, archittotal "
                     "from armonthly where armemberacctnum >= 1 and architdate between ?1 and ?2 "
                     "order by armemberacctnum, architdate");
    sqlite3_bind_int64(entries.get(), 1, startDate);
    sqlite3_bind_int64(entries.get(), 2, cutoffDate);
    Prepared rewrite(daily,
                     "update armonthly set architbase = ?1, archittotal = ?1, archittax = 0, "
                     "architsrvchg = 0, mincode = 0, ppcode = 0, totalcode = 0, installcode = 0 "
                     "where _rowid_ = ?2");
    Prepared reset(master,
                   "update ar set balfwd = ?1, balcurrent = 0, bal130 = ?1, bal3160 = 0, "
                   "bal6190 = 0, bal91120 = 0, bal121 = 0 where _rowid_ = ?2");

    // Points into `members`, which is not changed after it has been filled.
    const std::vector<std::int64_t>* memberRows = nullptr;  // null: not a chosen member
    double member = 0;
    bool anyMember = false;
    bool openingTaken = false;
    std::int64_t runningTotal = 0;
    // Runs at each change of account and once after the loop. A member without entries in the date
    // range never gets here, so its ar rows stay as they were.
    auto finishMember = [&] {
      if (!memberRows) return;
      for (std::int64_t row : *memberRows) {
        BindAmount(reset.get(), 1, runningTotal);
        sqlite3_bind_int64(reset.get(), 2, row);
        reset.RunOnce();
        ++counts.members;
      }
    };

    sqlite3_stmt* entry = entries.get();
    int rc;
    while ((rc = sqlite3_step(entry)) == SQLITE_ROW) {
      const double account = sqlite3_column_double(entry, 1);
      if (!anyMember || account != member) {
        finishMember();
        anyMember = true;
        member = account;
        auto found = members.find(account);
        memberRows = found == members.end() ? nullptr : &found->second;
        openingTaken = false;
        runningTotal = 0;
      }
      if (!memberRows) continue;
      ++counts.entries;
      const bool balanceForward = IsBalanceForwardAccount(entry, 2);
      // The first balance-forward entry in the range is the opening amount and is added like a
      // charge; later ones restate the sum and are not added. With an opening of 100, a charge of
      // 25, a later "BALFWD" and a payment of -50, the "BALFWD" is rewritten to 125 and ar
      // receives 75. A later one that is not "BALFWD" is left alone.
      if (balanceForward && openingTaken) {
        if (IsMonthlyItem(entry, 3)) {
          BindAmount(rewrite.get(), 1, runningTotal);
          sqlite3_bind_int64(rewrite.get(), 2, sqlite3_column_int64(entry, 0));
          rewrite.RunOnce();
          ++counts.rewritten;
        }
      } else {
        if (balanceForward) openingTaken = true;
        std::int64_t units = 0;
        // An entry without a total adds nothing, though it has been counted and can still serve as
        // the opening.
        if (TotalUnits(entry, 4, units) && __builtin_add_overflow(runningTotal, units, &runningTotal))
          throw std::runtime_error("floor: a sum beyond the money range");
      }
    }
    if (rc != SQLITE_DONE) Fail(daily, "walking armonthly");
    // No further account follows to close the last member, so it is done here, and only once the
    // walk is known to be complete.
    finishMember();
  }
  // The statements were finalized at the end of the block above, so none is still open when the
  // transactions commit.
  Exec(daily, "commit");
  Exec(master, "commit");
  masterConnection->Close();
  dailyConnection->Close();
  return counts;
}

}  // namespace quellat::bench
