/*
 * Writes small sales and phone edits to the SQLite files at a steady pace while another process
 * works on them, and measures how long each write waits. WriterBeside starts this program again as
 * a child, which enters RunWriter, makes one write and prints "ready". The child then writes until
 * its input closes, checks its committed writes against the files and prints its figures. Finish
 * stops the child and parses that output, so FiguresLine and Finish must agree on the order of the
 * words.
 */
#include "bench/WriterBeside.h"

#include <poll.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace quellat::bench {
namespace {

using Clock = std::chrono::steady_clock;

// SQLite's ordinary wait for a lock, as the billing system sets it.
constexpr int kBusyTimeoutMs = 5000;
// The pace aimed at from one WriteOnce to the next, not a pause added after each.
constexpr auto kEvery = std::chrono::milliseconds(5);
// Marks the writer's sales, to find them again after the run.
constexpr const char* kClerk = "BW";
constexpr std::int64_t kFirstInvoice = 90000001;

// Owns a connection and the statements prepared on it. Callers borrow the statement pointers,
// which stay valid until the Database is destroyed.
class Database {
 public:
  explicit Database(const std::filesystem::path& file) : name_(file.filename().string()) {
    // Without SQLITE_OPEN_CREATE a missing file is an error instead of a new empty database.
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
      // SQLite usually hands back a handle even when opening fails. The destructor does not run
      // for a constructor that throws, so it is closed here.
      sqlite3_close(db_);
      throw std::runtime_error("writer: cannot open " + file.string() + ": " + message);
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  }
  ~Database() {
    // sqlite3_close refuses a connection that still has unfinalized statements, so they go first.
    for (sqlite3_stmt* stmt : statements_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* get() const { return db_; }
  const std::string& Name() const { return name_; }

  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
      throw std::runtime_error("writer: " + name_ + ": " + sqlite3_errmsg(db_) + ": " + sql);
    statements_.push_back(stmt);
    return stmt;
  }

  std::string Error() const { return name_ + ": " + sqlite3_errmsg(db_); }

 private:
  std::string name_;
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
};

struct Member {
  std::int64_t rowid = 0;
  double acctnumber = 0;
};

// Waits up to `wait` for the benchmark to close our input: true when it has.
bool StopAsked(Clock::duration wait) {
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
  timespec timeout{static_cast<time_t>(nanoseconds / 1000000000),
                   static_cast<long>(nanoseconds % 1000000000)};
  pollfd input{STDIN_FILENO, POLLIN, 0};
  for (;;) {
    const int ready = ppoll(&input, 1, &timeout, nullptr);
    // A closed pipe reports a hangup, which poll delivers without being asked for it, so it counts
    // as ready. Waiting input would also end the run.
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) throw std::runtime_error("writer: waiting for the next write failed");
  }
}

// Whole amounts are stored as integers and others as reals: 1200 cents bind as 12, 1250 as 12.5.
void BindAmount(sqlite3_stmt* stmt, int index, std::int64_t cents) {
  if (cents % 100 == 0)
    sqlite3_bind_int64(stmt, index, cents / 100);
  else
    sqlite3_bind_double(stmt, index, static_cast<double>(cents) / 100.0);
}

class Writer {
 public:
  // Dividing and multiplying by 100 clears the day: 20240131 becomes 20240100, to which WriteOnce
  // adds a day.
  Writer(const std::filesystem::path& dir, std::int64_t cutoffDate)
      : master_(dir / "master2.mdb"), daily_(dir / "daily.mdb"), month_(cutoffDate / 100 * 100) {
    sqlite3_stmt* select = master_.Prepare("select _rowid_, acctnumber from ar where acctnumber >= 1");
    int rc;
    while ((rc = sqlite3_step(select)) == SQLITE_ROW)
      members_.push_back({sqlite3_column_int64(select, 0), sqlite3_column_double(select, 1)});
    // A step that fails also ends the loop; without this check a partial member list would pass
    // for the full one.
    if (rc != SQLITE_DONE) throw std::runtime_error("writer: " + master_.Error());
    // WriteOnce takes a remainder by the number of members, which must not be zero.
    if (members_.empty()) throw std::runtime_error("writer: master2.mdb has no member to post for");
    post_ = daily_.Prepare(
        "insert into armonthly (armemberacctnum, architdate, architnum, aracctnum, descr, qty, "
        "architbase, archittotal, archittax, architsrvchg, mincode, ppcode, totalcode, "
        "installcode, clerk) values (?1, ?2, ?3, 4200, 'Bar', 1, ?4, ?5, ?6, 0, 0, 0, 1, 0, '" +
        std::string(kClerk) + "')");
    edit_ = master_.Prepare("update ar set phone = ?1 where _rowid_ = ?2");
  }

  // One sale and one edit, each in its own transaction.
  void WriteOnce() {
    const Member& member = members_[random_() % members_.size()];
    const std::int64_t tick = ticks_++;  // makes each sale's item and each phone its own
    const std::int64_t invoice = kFirstInvoice + tick;
    // Between 500 and 25,000 cents, both included.
    const std::int64_t base = 500 + static_cast<std::int64_t>(random_() % 24501);
    // 8.25 percent in whole cents, with halves rounded up: a base of 1000 gives 830000 / 10000 =
    // 83 cents for an exact 82.5.
    const std::int64_t tax = (base * 825 + 5000) / 10000;
    sqlite3_bind_double(post_, 1, member.acctnumber);
    // Days 1 to 28 exist in every month.
    sqlite3_bind_int64(post_, 2, month_ + 1 + static_cast<std::int64_t>(random_() % 28));
    const std::string item = "INV" + std::to_string(invoice);
    // The binding outlives this call, since a reset keeps it, so SQLite is told to make its own
    // copy of the text.
    sqlite3_bind_text(post_, 3, item.c_str(), -1, SQLITE_TRANSIENT);
    BindAmount(post_, 4, base);
    BindAmount(post_, 5, base + tax);
    BindAmount(post_, 6, tax);
    // Sales and cents are counted after the commit succeeds, so Check compares the file with
    // committed writes alone.
    if (Transaction(daily_, post_)) {
      ++figures_.sales;
      postedCents_ += base + tax;
    }

    const std::string phone = "555-" + std::to_string(1000000 + tick);
    sqlite3_bind_text(edit_, 1, phone.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(edit_, 2, member.rowid);
    if (Transaction(master_, edit_)) {
      ++figures_.edits;
      // A member can be drawn again, and the later phone replaces the earlier one here as it does
      // in the table.
      lastPhone_[member.rowid] = phone;
    }
  }

  // After the run: every committed write must be in the files as it was written.
  WriterFigures Check() {
    // Amounts are rounded to cents row by row before summing, so that fractions held inexactly as
    // reals cannot shift the total.
    sqlite3_stmt* sales = daily_.Prepare(
        "select count(*), coalesce(sum(cast(round(archittotal * 100) as integer)), 0) "
        "from armonthly where clerk = '" +
        std::string(kClerk) + "'");
    if (sqlite3_step(sales) != SQLITE_ROW) throw std::runtime_error("writer: " + daily_.Error());
    figures_.salesFound = sqlite3_column_int64(sales, 0);
    figures_.salesTotalFound = sqlite3_column_int64(sales, 1) == postedCents_;
    sqlite3_stmt* phone = master_.Prepare("select phone from ar where _rowid_ = ?1");
    // Counts distinct members, so it can be lower than the number of edits.
    figures_.editedRows = static_cast<std::int64_t>(lastPhone_.size());
    for (const auto& [rowid, written] : lastPhone_) {
      sqlite3_bind_int64(phone, 1, rowid);
      // The type is checked first because a null column yields a null pointer, which must not
      // reach the string comparison.
      if (sqlite3_step(phone) == SQLITE_ROW && sqlite3_column_type(phone, 0) == SQLITE_TEXT &&
          written == reinterpret_cast<const char*>(sqlite3_column_text(phone, 0)))
        ++figures_.editsFound;
      // SQLite rejects a new binding on a statement that has been stepped and not reset.
      sqlite3_reset(phone);
    }
    std::sort(waitsMs_.begin(), waitsMs_.end());
    if (!waitsMs_.empty()) {
      // The nearest-rank percentile: 150 waits give ceil(148.5) = 149, so the 149th smallest, at
      // index 148. Failed transactions are among the waits.
      const auto at = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(waitsMs_.size())));
      figures_.p99Ms = waitsMs_[std::max<std::size_t>(at, 1) - 1];
    }
    return figures_;
  }

 private:
  // Begin, the statement, commit: the time until the commit is done is what the billing
  // system's user waits.
  bool Transaction(Database& db, sqlite3_stmt* stmt) {
    const Clock::time_point began = Clock::now();
    // Taking the write lock at once puts the wait for another writer into this step, where it can
    // be timed apart from the statement and the commit. After a failure the remaining steps are
    // skipped.
    bool done = sqlite3_exec(db.get(), "begin immediate", nullptr, nullptr, nullptr) == SQLITE_OK;
    const Clock::time_point locked = Clock::now();
    done = done && sqlite3_step(stmt) == SQLITE_DONE;
    const Clock::time_point written = Clock::now();
    done = done && sqlite3_exec(db.get(), "commit", nullptr, nullptr, nullptr) == SQLITE_OK;
    const Clock::time_point committed = Clock::now();
    if (!done) {
      // The message is read before the rollback, which would replace it. The first error is the
      // one kept.
      if (figures_.firstError.empty()) figures_.firstError = db.Error();
      // Autocommit is off while a transaction is open; if begin itself failed there is nothing to
      // roll back.
      if (!sqlite3_get_autocommit(db.get())) sqlite3_exec(db.get(), "rollback", nullptr, nullptr, nullptr);
      ++figures_.failed;
    }
    sqlite3_reset(stmt);
    auto ms = [](Clock::duration span) { return std::chrono::duration<double, std::milli>(span).count(); };
    const double waited = ms(committed - began);
    waitsMs_.push_back(waited);
    // Tracked apart from the slowest transaction below, so the two may come from different writes
    // and different files.
    if (ms(locked - began) > figures_.longestLockWaitMs) {
      figures_.longestLockWaitMs = ms(locked - began);
      figures_.longestLockWaitFile = db.Name();
    }
    if (waited > 100) ++figures_.over100Ms;
    if (waited > figures_.longestMs) {
      figures_.longestMs = waited;
      figures_.longestFile = db.Name();
      // These two parts describe the slowest transaction itself, not the longest lock wait or
      // commit seen overall.
      figures_.longestLockMs = ms(locked - began);
      figures_.longestCommitMs = ms(committed - written);
    }
    return done;
  }

  Database master_;
  Database daily_;
  std::int64_t month_;
  std::vector<Member> members_;
  sqlite3_stmt* post_ = nullptr;
  sqlite3_stmt* edit_ = nullptr;
  // The fixed seed makes the sequence of draws the same in each run.
  std::mt19937_64 random_{20251231};
  std::int64_t ticks_ = 0;
  WriterFigures figures_;
  std::int64_t postedCents_ = 0;
  std::map<std::int64_t, std::string> lastPhone_;
  std::vector<double> waitsMs_;
};

// The figures as one line of words; the file name and the error go last, as they are.
std::string FiguresLine(const WriterFigures& f) {
  std::ostringstream line;
  // Seventeen significant digits carry a double through text and back unchanged.
  line.precision(17);
  line << "figures " << f.sales << ' ' << f.edits << ' ' << f.failed << ' ' << f.longestMs << ' ' << f.p99Ms
       << ' ' << f.salesFound << ' ' << (f.salesTotalFound ? 1 : 0) << ' ' << f.editedRows << ' '
       << f.editsFound << ' ' << f.longestLockMs << ' ' << f.longestCommitMs << ' ' << f.over100Ms << ' '
       << (f.longestFile.empty() ? "-" : f.longestFile) << ' ' << f.longestLockWaitMs << ' '
       << (f.longestLockWaitFile.empty() ? "-" : f.longestLockWaitFile);
  // The error gets a line of its own because it may contain spaces, which would break the reading
  // by words.
  if (!f.firstError.empty()) line << "\nerror " << f.firstError;
  return line.str();
}

}  // namespace

int RunWriter(const std::filesystem::path& dir, std::int64_t cutoffDate) {
  Writer writer(dir, cutoffDate);
  // One write is tried before "ready", so the parent goes on only once the writer has been through
  // both files.
  writer.WriteOnce();
  std::cout << "ready" << std::endl;
  Clock::time_point next = Clock::now();
  for (;;) {
    // The next start is counted from the previous one, so time spent writing does not slow the
    // pace. With 105 ms due, a write ending at 103 waits 2 ms; one ending at 130 moves the due
    // time to 130 and is followed at once.
    next += kEvery;
    const Clock::time_point now = Clock::now();
    if (next < now) next = now;  // a long wait is not made up by writes in a burst
    if (StopAsked(next - now)) break;
    writer.WriteOnce();
  }
  std::cout << FiguresLine(writer.Check()) << std::endl;
  return 0;
}

WriterBeside::WriterBeside(const std::string& self, const std::filesystem::path& dir, const DateRange& range)
    : child_({self, "--child", "writer", "--dir", dir.string(), "--start", range.startTyped, "--cutoff",
              range.cutoffTyped}) {
  std::string line;
  // The writer sends "ready" or fails first; in the second case Stop collects the exit code and
  // the output for the message.
  if (!child_.ReadLine(line) || line != "ready") {
    const BackgroundChild::Ended ended = child_.Stop();
    throw std::runtime_error("the writer did not start (exit " + std::to_string(ended.exitCode) +
                             "): " + line + ended.output + ended.errorOutput);
  }
}

WriterFigures WriterBeside::Finish() {
  const BackgroundChild::Ended ended = child_.Stop();
  WriterFigures f;
  bool read = false;
  std::istringstream lines(ended.output);
  std::string line;
  // Lines that start with another word are passed over.
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "figures") {
      int totalFound = 0;
      words >> f.sales >> f.edits >> f.failed >> f.longestMs >> f.p99Ms >> f.salesFound >> totalFound >>
          f.editedRows >> f.editsFound >> f.longestLockMs >> f.longestCommitMs >> f.over100Ms >>
          f.longestFile >> f.longestLockWaitMs >> f.longestLockWaitFile;
      f.salesTotalFound = totalFound == 1;
      // True when all fifteen words were present and parsed; a truncated line leaves it false and
      // throws below.
      read = static_cast<bool>(words);
    } else if (word == "error") {
      std::getline(words >> std::ws, f.firstError);
    }
  }
  // Failed writes do not throw here; they come back to the caller in `failed` and `firstError`.
  if (ended.exitCode != 0 || !read)
    throw std::runtime_error("the writer failed (exit " + std::to_string(ended.exitCode) +
                             "): " + ended.output + ended.errorOutput);
  return f;
}

}  // namespace quellat::bench
