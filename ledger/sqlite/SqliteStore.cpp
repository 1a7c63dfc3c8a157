#include "ledger/sqlite/SqliteStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "ledger/LedgerQueries.h"
#include "ledger/LedgerStore.h"
#include "ledger/StatementRows.h"
#include "ledger/StoreError.h"
#include "ledger/sqlite/Connection.h"

namespace quellat::ledger {
namespace {

// The WAL is moved into the file after each batch, by a thread and connection of the
// store's own, so that the WAL starts again from its first page before another program's
// commit finds it long (SQLite's default, 1000 pages, makes that commit move it and wait
// for the disk). The run's own commits never move it.
constexpr int kLedgerCheckpointFrames = 1;
constexpr int kMemberFileCheckpointFrames = 1;

// Rows of one update statement, largest first: a batch's thousands of rows go in few
// statements, each text prepared once.
constexpr std::array<std::size_t, 4> kUpdateRows = {256, 64, 16, 1};

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// How the run reaches the rows of one table: the columns that identify a row and the
// columns it reads, in the order the store's statements select them.
struct TableShape {
  std::string name;
  // As the statements name them: _rowid_, or the quoted primary key of a WITHOUT ROWID table.
  std::vector<std::string> identity;
  std::string columns;        // the identity, then the fields, for a select list
  std::string whereIdentity;  // "_rowid_ = ?1", numbered from 1
};

bool AnyRow(Connection& connection, const std::string& sql, std::string_view what) {
  CachedStatement stmt = connection.Cached(sql);
  const int rc = sqlite3_step(stmt.get());
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) connection.Fail(rc, what);
  return rc == SQLITE_ROW;
}

TableShape ReadShape(Connection& connection, std::string_view table,
                     const std::vector<std::string_view>& fields) {
  TableShape shape;
  shape.name = std::string(table);
  sqlite3_stmt* raw = nullptr;
  const std::string info = "select name, pk from pragma_table_info(" + QuotedName(table) + ") order by pk";
  int rc = sqlite3_prepare_v2(connection.Handle(), info.c_str(), -1, &raw, nullptr);
  if (rc != SQLITE_OK) connection.Fail(rc, "reading the fields of " + shape.name);
  Statement stmt(raw);
  std::vector<std::string> names;
  std::vector<std::string> primaryKey;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)));
    if (sqlite3_column_int(raw, 1) > 0) primaryKey.push_back(names.back());
  }
  if (rc != SQLITE_DONE) connection.Fail(rc, "reading the fields of " + shape.name);
  if (names.empty())
    throw StoreError(SQLITE_ERROR, "no such table: " + shape.name + " in " + Quoted(connection.FileName()));
  for (std::string_view field : fields) {
    bool found = false;
    for (const std::string& name : names)
      found = found || sqlite3_stricmp(name.c_str(), std::string(field).c_str()) == 0;
    if (!found)
      throw StoreError(SQLITE_ERROR, "no such field: " + std::string(field) + " in table " + shape.name +
                                         " of " + Quoted(connection.FileName()));
  }
  // A view's rows are not rows of their own: an update through it writes elsewhere or
  // nowhere, and its changes do not show in the file's data version.
  if (AnyRow(connection,
             "select 1 from pragma_table_list where name = " + QuotedName(table) +
                 " collate nocase and schema = 'main' and type <> 'table'",
             "reading the tables"))
    throw StoreError(SQLITE_ERROR, shape.name + " in " + Quoted(connection.FileName()) +
                                       " is a view, not a table: Quellat reads and writes the table " +
                                       shape.name + " itself");
  const bool withoutRowid = AnyRow(
      connection,
      "select 1 from pragma_table_list where name = " + QuotedName(table) + " collate nocase and wr = 1",
      "reading the tables");
  if (withoutRowid) {
    for (const std::string& column : primaryKey) shape.identity.push_back(QuotedName(column));
  } else {
    shape.identity = {"_rowid_"};
  }
  for (std::size_t i = 0; i < shape.identity.size(); ++i) {
    shape.columns += (i ? ", " : "") + shape.identity[i];
    shape.whereIdentity += (i ? " and " : "") + shape.identity[i] + " = ?" + std::to_string(i + 1);
  }
  for (std::string_view field : fields) {
    shape.columns += ", " + QuotedName(field);
  }
  return shape;
}

// The select list of a ledger read: the identity, then the entry's fields. `prefix`
// qualifies the columns ("armonthly.") in a join.
std::string EntryColumns(const TableShape& shape, const std::string& prefix) {
  std::string columns;
  for (const std::string& id : shape.identity) columns += (columns.empty() ? "" : ", ") + prefix + id;
  for (std::string_view field :
       {armonthly::armemberacctnum, armonthly::architdate, armonthly::architnum, armonthly::aracctnum})
    columns += ", " + prefix + QuotedName(field);
  for (std::string_view field : kRewriteFields) columns += ", " + prefix + QuotedName(field);
  return columns;
}

// A number bound the way the billing layout's query texts write it: a whole number as an
// integer, so that it compares as the written number does with a column of any type.
void BindNumber(sqlite3_stmt* stmt, int index, double value) {
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.2e18)
    sqlite3_bind_int64(stmt, index, static_cast<std::int64_t>(value));
  else
    sqlite3_bind_double(stmt, index, value);
}

void BindAll(sqlite3_stmt* stmt, int first, const std::vector<FieldValue>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) BindValue(stmt, first + static_cast<int>(i), values[i]);
}

// Moves the WAL of the files it is told of into the files, on a thread and connection of
// its own: a checkpoint flushes the disk, which the run's writes need not wait for. It
// moves a file's WAL when told, after each of the run's commits, and every kPoll after,
// for the pages other programs' commits add: the WAL then starts again from its first page
// at the next write of anyone, and another program's commit never finds the 1,000 pages
// that make it move the WAL itself and wait for the disk. A failure is kept and told at
// the next Signal or at Stop.
class Checkpointer {
 public:
  static constexpr std::chrono::milliseconds kPoll{100};

  ~Checkpointer() { Stop(); }

  // The WAL of the file `opened` has open has pages to move.
  void Signal(const Connection& opened) {
    std::lock_guard lock(mutex_);
    if (failure_) {
      StoreError failure = *failure_;
      failure_.reset();
      throw failure;
    }
    if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
    due_ = true;
    if (std::find(files_.begin(), files_.end(), &opened) == files_.end()) files_.push_back(&opened);
    wake_.notify_one();
  }

  // Moves what is left, ends the thread and closes its connections; a failure is thrown.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      wake_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    connections_.clear();
    if (failure_) {
      StoreError failure = *failure_;
      failure_.reset();
      throw failure;
    }
  }

 private:
  void Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait_for(lock, kPoll, [this] { return stopping_ || due_; });
      due_ = false;
      const bool last = stopping_;
      const std::vector<const Connection*> files = files_;
      lock.unlock();
      for (const Connection* opened : files) {
        try {
          auto& connection = connections_[opened->FileName()];
          if (!connection) connection = Connection::OpenBeside(*opened, false);
          connection->Checkpoint();
        } catch (const StoreError& error) {
          std::lock_guard failed(mutex_);
          if (!failure_) failure_ = error;
        }
      }
      lock.lock();
      if (last) return;
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  std::vector<const Connection*> files_;  // the store's connections, which outlive the thread
  bool due_ = false;
  bool stopping_ = false;
  std::optional<StoreError> failure_;
  // Used by the thread only, and by Stop once it has ended.
  std::unordered_map<std::string, std::shared_ptr<Connection>> connections_;
};

// Keeps the readers of rollback-journal files out while a file commits: a reader's
// shared lock holds every commit off, the run's own too. A commit waiting goes first, so
// that readers that follow each other cannot keep it waiting.
class CommitGate {
 public:
  class Reading {
   public:
    explicit Reading(CommitGate* gate) : gate_(gate) {
      if (!gate_) return;
      std::unique_lock lock(gate_->mutex_);
      gate_->changed_.wait(lock, [this] { return !gate_->committing_; });
      ++gate_->readers_;
    }
    ~Reading() {
      if (!gate_) return;
      std::lock_guard lock(gate_->mutex_);
      if (--gate_->readers_ == 0) gate_->changed_.notify_all();
    }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

   private:
    CommitGate* gate_;
  };
  class Committing {
   public:
    explicit Committing(CommitGate& gate) : gate_(gate) {
      std::unique_lock lock(gate_.mutex_);
      gate_.changed_.wait(lock, [this] { return !gate_.committing_; });
      gate_.committing_ = true;
      gate_.changed_.wait(lock, [this] { return gate_.readers_ == 0; });
    }
    ~Committing() {
      std::lock_guard lock(gate_.mutex_);
      gate_.committing_ = false;
      gate_.changed_.notify_all();
    }
    Committing(const Committing&) = delete;
    Committing& operator=(const Committing&) = delete;

   private:
    CommitGate& gate_;
  };

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int readers_ = 0;
  bool committing_ = false;
};

// What a store and its readers share: the count of other programs' commits seen, and the
// gate of rollback-journal files.
struct SharedFiles {
  std::atomic<std::uint64_t> othersSeen{1};
  CommitGate commitGate;
  bool gated = false;   // either file keeps a rollback journal
  std::mutex compared;  // guards the results of comparisons made side by side
};

// Comparisons of fewer members are made on the store's own connection; more are spread
// over kCheckers connections more. Beside another program that commits often each
// comparison reads its member's pages afresh (a commit of another connection empties a
// connection's cache at its next read): the comparers keep small caches.
constexpr std::size_t kComparedAlone = 8;
constexpr std::size_t kCheckers = 3;

class SqliteStore final : public LedgerStore {
 public:
  SqliteStore(std::shared_ptr<Connection> master, std::shared_ptr<Connection> daily,
              std::shared_ptr<SharedFiles> shared = nullptr)
      : master_(std::move(master)), daily_(std::move(daily)), reader_(shared != nullptr) {
    if (!shared) {
      shared = std::make_shared<SharedFiles>();
      shared->gated = !master_->Wal() || !daily_->Wal();
    }
    shared_ = std::move(shared);
    members_ = ReadShape(*master_, "ar", MemberFields());
    entries_ = ReadShape(*daily_, "armonthly", EntryFields());
    hasIndex_ = AnyRow(*daily_,
                       "select 1 from pragma_index_list('armonthly') as list where list.partial = 0 "
                       "and (select name from pragma_index_info(list.name) where seqno = 0) = "
                       "'armemberacctnum' collate nocase",
                       "reading the indexes of armonthly");
    if (!reader_) {
      master_->DeferCheckpoints(kMemberFileCheckpointFrames);
      daily_->DeferCheckpoints(kLedgerCheckpointFrames);
      // With a rollback journal a cache that spills its changed pages into the file takes
      // the file's exclusive lock before the commit: the readers would then wait on it
      // inside the commit gate, and the commit on them. A batch's pages stay in memory.
      for (Connection* connection : {master_.get(), daily_.get()})
        if (!connection->Wal()) connection->Execute("pragma cache_spill = off");
      seen_ = {daily_->DataVersion(), master_->DataVersion()};
    }

    // The statements of every member, made once.
    accountSql_ = "select " + members_.columns + " from " + members_.name + " where acctnumber = ?1";
    memberSql_ = "select " + members_.columns + " from " + members_.name + " where " + members_.whereIdentity;
    for (LedgerWalkVariant variant : {LedgerWalkVariant::Single, LedgerWalkVariant::Batch}) {
      const bool single = variant == LedgerWalkVariant::Single;
      entriesSql_[single] = "select " + EntryColumns(entries_, "") + " from " + entries_.name +
                            " where armemberacctnum = ?1 and architdate between ?2 and ?3" +
                            (single ? " and left$(architnum,1) <> '*'" : "") + " order by architdate";
      const std::string& t = entries_.name;
      orderedEntriesSql_[single] =
          "select " + EntryColumns(entries_, t + ".") + " from temp.quellat_ledger_order as o cross join " +
          t + " on " + t + "._rowid_ = o.entry where o.armemberacctnum = ?1 and o.architdate " +
          "between ?2 and ?3 and " + t + ".armemberacctnum = ?1 and " + t + ".architdate between ?2 and ?3" +
          (single ? " and left$(" + t + ".architnum,1) <> '*'" : "") +
          " order by o.armemberacctnum, o.architdate, o._rowid_";
    }
    for (BillingFile file : {BillingFile::Master, BillingFile::Daily}) {
      // A statement that writes nothing takes the file's write lock all the same.
      const std::string first = QuotedName(FieldsOf(file).front());
      lockSql_[file == BillingFile::Master] =
          "update " + ShapeOf(file).name + " set " + first + " = " + first + " where 0";
      std::string columns;
      for (std::string_view field : KeyFieldsOf(file))
        columns += (columns.empty() ? "" : ", ") + QuotedName(field);
      for (std::string_view field : FieldsOf(file)) columns += ", " + QuotedName(field);
      rowSql_[file == BillingFile::Master] =
          "select " + columns + " from " + ShapeOf(file).name + " where " + ShapeOf(file).whereIdentity;
    }
  }

  ~SqliteStore() override {
    AbandonWrite();
    try {
      checkpointer_.Stop();
    } catch (const StoreError&) {
      // Closing says what went wrong; dropped unclosed, the next checkpoint does it again.
    }
  }

  std::unique_ptr<LedgerStore> OpenReader() override {
    if (reader_) return nullptr;
    return std::make_unique<SqliteStore>(Connection::OpenBeside(*master_), Connection::OpenBeside(*daily_),
                                         shared_);
  }

  std::uint64_t OthersSeen() const override {
    return readsHeld_ ? othersSeenAtReads_ : shared_->othersSeen.load();
  }

  // A comparer's reads of its share on WAL files are one read transaction: a statement of
  // its own each would take the WAL's shared-memory locks, and after any other program's
  // commit empty the connection's cache, for every member. Its snapshot begins after the
  // count of commits seen is taken, so that a commit the count misses comes after the
  // reads. Nothing with a rollback journal, whose read would hold every commit off.
  void BeginReads() {
    if (!reader_ || shared_->gated || readsHeld_) return;
    othersSeenAtReads_ = shared_->othersSeen.load();
    try {
      for (Connection* connection : {daily_.get(), master_.get()}) {
        connection->Execute("begin");
        connection->DataVersion();
      }
    } catch (const StoreError&) {
      readsHeld_ = true;
      EndReads();
      throw;
    }
    readsHeld_ = true;
  }

  void EndReads() noexcept {
    if (!readsHeld_) return;
    for (Connection* connection : {daily_.get(), master_.get()}) {
      try {
        if (sqlite3_get_autocommit(connection->Handle()) == 0) connection->Execute("commit");
      } catch (const StoreError&) {
        // A read that cannot end is ended with its connection.
      }
    }
    readsHeld_ = false;
  }

  bool CommitsWaitForTheDisk() const override { return shared_->gated; }

  std::vector<SelectedMember> SelectMembers(const std::string& selectionSql) override {
    const auto gate = ReadGate();
    const std::string rest = SelectionAfterTable(selectionSql, "ar");
    std::string columns;
    for (const std::string& id : members_.identity) columns += id + ", ";
    columns += QuotedName(ar::acctnumber);
    CachedStatement stmt =
        Borrow(*master_, "select " + columns + " from " + members_.name + rest, selectionSql);
    std::vector<SelectedMember> members;
    const int ids = static_cast<int>(members_.identity.size());
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
      SelectedMember& member = members.emplace_back();
      for (int i = 0; i < ids; ++i) member.identity.push_back(ColumnValue(stmt.get(), i));
      member.acctnumber = ColumnValue(stmt.get(), ids);
    }
    if (rc != SQLITE_DONE) master_->Fail(rc, selectionSql);
    return members;
  }

  std::vector<MemberRow> SelectAccount(double account) override {
    const auto gate = ReadGate();
    CachedStatement stmt = master_->Cached(accountSql_);
    BindNumber(stmt.get(), 1, account);
    return ReadMembers(stmt.get(), "the member's row in ar");
  }

  std::optional<MemberRow> ReadMember(const RowIdentity& identity, ReadPrint* print) override {
    const auto gate = ReadGate();
    CachedStatement stmt = master_->Cached(memberSql_);
    BindAll(stmt.get(), 1, identity);
    std::vector<MemberRow> rows = ReadMembers(stmt.get(), "a member's row in ar");
    std::optional<MemberRow> row;
    if (!rows.empty()) row = std::move(rows.front());
    if (print) *print = MemberPrintOf(row);
    return row;
  }

  std::vector<LedgerEntry> ReadEntries(double account, std::int32_t startDate, double cutoffDate,
                                       LedgerWalkVariant variant, ReadPrint* print) override {
    const auto gate = ReadGate();
    std::vector<LedgerEntry> entries;
    if (hasIndex_ || entries_.identity.front() != "_rowid_") {
      CachedStatement stmt = daily_->Cached(entriesSql_[variant == LedgerWalkVariant::Single]);
      BindRange(stmt.get(), account, startDate, cutoffDate);
      ReadEntryRows(stmt.get(), entries);
    } else {
      entries = ReadEntriesByOrder(account, startDate, cutoffDate, variant);
    }
    if (print) *print = LedgerPrintOf(entries);
    return entries;
  }

  std::optional<StoredRow> ReadRow(BillingFile file, const RowIdentity& identity) override {
    const auto gate = ReadGate();
    Connection& connection = ConnectionOf(file);
    const TableShape& shape = ShapeOf(file);
    CachedStatement stmt = connection.Cached(rowSql_[file == BillingFile::Master]);
    BindAll(stmt.get(), 1, identity);
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) connection.Fail(rc, "reading a row of " + shape.name);
    StoredRow row;
    const int keys = static_cast<int>(KeyFieldsOf(file).size());
    for (int i = 0; i < keys; ++i) row.key.push_back(ColumnValue(stmt.get(), i));
    for (int i = keys; i < sqlite3_column_count(stmt.get()); ++i)
      row.values.push_back(ColumnValue(stmt.get(), i));
    return row;
  }

  bool HasLedgerIndex() const override { return hasIndex_; }

  std::int64_t CountAccountsWithoutMember(std::int32_t startDate, double cutoffDate) override {
    std::unordered_set<double> members;
    {
      CachedStatement stmt =
          master_->Cached("select " + QuotedName(ar::acctnumber) + " from " + members_.name);
      int rc;
      while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
        if (const auto number = NumberReadOf(ColumnValue(stmt.get(), 0))) members.insert(*number);
      if (rc != SQLITE_DONE) master_->Fail(rc, "reading the account numbers of ar");
    }
    std::int64_t count = 0;
    auto held = [&](const FieldValue& account) {
      const std::optional<double> number = NumberReadOf(account);
      return !number || members.contains(*number);
    };
    const std::string& t = entries_.name;
    if (!hasIndex_) {
      CachedStatement stmt =
          daily_->Cached("select distinct armemberacctnum from " + t + " where architdate between ?2 and ?3");
      sqlite3_bind_int64(stmt.get(), 2, startDate);
      BindNumber(stmt.get(), 3, cutoffDate);
      int rc;
      while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
        if (!held(ColumnValue(stmt.get(), 0))) ++count;
      if (rc != SQLITE_DONE) daily_->Fail(rc, "reading the accounts of armonthly");
      return count;
    }
    // The index gives each account with one look-up, however many entries it has; the
    // rare account no member holds is then looked up in the range.
    std::optional<FieldValue> account;
    for (;;) {
      CachedStatement next =
          daily_->Cached("select armemberacctnum from " + t + " where armemberacctnum " +
                         (account ? "> ?1" : "is not null") + " order by armemberacctnum limit 1");
      if (account) BindValue(next.get(), 1, *account);
      const int rc = sqlite3_step(next.get());
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) daily_->Fail(rc, "reading the accounts of armonthly");
      account = ColumnValue(next.get(), 0);
      if (held(*account)) continue;
      CachedStatement inRange = daily_->Cached(
          "select 1 from " + t + " where armemberacctnum = ?1 and architdate between ?2 and ?3 limit 1");
      BindValue(inRange.get(), 1, *account);
      sqlite3_bind_int64(inRange.get(), 2, startDate);
      BindNumber(inRange.get(), 3, cutoffDate);
      if (AnyRowOf(inRange.get(), "reading the entries of an account in armonthly")) ++count;
    }
    return count;
  }

  void OnLockWait(std::function<void(BillingFile)> handler) override {
    for (BillingFile file : {BillingFile::Master, BillingFile::Daily})
      ConnectionOf(file).OnLockWait(handler ? std::function<void()>([handler, file] { handler(file); })
                                            : std::function<void()>());
  }

  void MarkReads() override {
    masterVersion_ = master_->DataVersion();
    dailyVersion_ = daily_->DataVersion();
  }

  bool BeginWrite() override {
    Writer();
    daily_->Execute("begin immediate");
    try {
      master_->Execute("begin immediate");
      NoteOthers();
      return master_->DataVersion() == masterVersion_ && daily_->DataVersion() == dailyVersion_;
    } catch (const StoreError&) {
      AbandonWrite();
      throw;
    }
  }

  // The snapshot is a read transaction on each file. In WAL mode another program may
  // commit meanwhile, and then the write lock is refused (SQLITE_BUSY_SNAPSHOT), so that
  // nothing is written from a check it came after; with a rollback journal the read's
  // shared lock keeps every other commit off until the lock is taken, so checks are kept
  // short there.
  void BeginSnapshot() override {
    Writer();
    try {
      for (Connection* connection : {daily_.get(), master_.get()}) {
        connection->Execute("begin");
        connection->DataVersion();  // a read: the snapshot begins here
      }
      NoteOthers();
    } catch (const StoreError&) {
      AbandonWrite();
      throw;
    }
  }

  // A member's comparison reads as much as its plan did. Many are spread over connections
  // of the store's own, each on a thread, beside its own: what they read is what the
  // snapshot holds, since nothing commits between the snapshot (or the locks) and these
  // reads that would not also refuse LockForWrite (or wait for the commit).
  std::vector<bool> StillAsRead(const std::vector<ReadCheck>& checks, const LedgerRange& range) override {
    std::vector<bool> same(checks.size(), true);
    const std::uint64_t seen = shared_->othersSeen.load();
    std::vector<std::size_t> reread;
    for (std::size_t i = 0; i < checks.size(); ++i) {
      if (!checks[i].rows.empty())
        same[i] = RowsStillHold(*this, checks[i].rows);
      else if (checks[i].reads.othersSeen == 0 || checks[i].reads.othersSeen < seen)
        reread.push_back(i);  // another program has committed since its reads
    }
    if (reread.size() < kComparedAlone) {
      for (std::size_t i : reread) same[i] = ReadsAsBefore(checks[i], range);
      return same;
    }
    while (checkers_.size() < kCheckers) checkers_.push_back(OpenChecker());
    std::vector<SqliteStore*> workers = {this};
    for (const auto& checker : checkers_) workers.push_back(checker.get());
    std::vector<std::exception_ptr> failures(workers.size());
    std::vector<std::thread> threads;
    for (std::size_t w = 1; w < workers.size(); ++w)
      threads.emplace_back(
          [&, w] { CompareShare(*workers[w], w, workers.size(), reread, checks, range, same, failures[w]); });
    CompareShare(*this, 0, workers.size(), reread, checks, range, same, failures[0]);
    for (std::thread& thread : threads) thread.join();
    for (const std::exception_ptr& failure : failures)
      if (failure) std::rethrow_exception(failure);
    return same;
  }

  bool LockForWrite() override {
    for (BillingFile file : {BillingFile::Daily, BillingFile::Master}) {
      Connection& connection = ConnectionOf(file);
      CachedStatement lock = connection.Cached(lockSql_[file == BillingFile::Master]);
      const int rc = sqlite3_step(lock.get());
      if ((rc & 0xff) == SQLITE_BUSY) {
        AbandonWrite();
        return false;
      }
      if (rc != SQLITE_DONE) {
        AbandonWrite();
        connection.Fail(rc, "taking the write lock");
      }
    }
    return true;
  }

  // A savepoint would copy every page a member touches into a statement journal first,
  // which costs as much as the writes. A member whose row fails its key check is rare, and
  // its rows already written are simply given back their old values, exactly as stored.
  void BeginMember() override {
    memberWritten_.clear();
    inMember_ = true;
  }

  void EndMember(bool keep) override {
    if (!keep) GiveBack(memberWritten_);
    memberWritten_.clear();
    inMember_ = false;
  }

  bool Write(const RowChange& change) override {
    if (!WriteRow(change)) return false;
    if (inMember_) memberWritten_.push_back(&change);
    return true;
  }

  // The rows of many members in few statements, grouped by file and by the fields they
  // set to zero, in the order of their rows. A row that no longer holds its key is rare:
  // then the members it belongs to have their other rows given back their old values.
  std::vector<std::int64_t> WriteMembers(const std::vector<JournaledChange>& changes,
                                         const std::vector<std::int64_t>& skip) override {
    std::unordered_set<std::int64_t> skipped(skip.begin(), skip.end());
    std::map<std::pair<int, unsigned>, std::vector<const JournaledChange*>> groups;
    std::size_t rows = 0;
    for (const JournaledChange& journaled : changes) {
      if (skipped.contains(journaled.member)) continue;
      const RowChange& change = journaled.change;
      groups[{change.file == BillingFile::Master ? 1 : 0, ZerosOf(change)}].push_back(&journaled);
      ++rows;
    }
    std::size_t written = 0;
    for (auto& [shape, group] : groups) {
      const BillingFile file = shape.first == 1 ? BillingFile::Master : BillingFile::Daily;
      if (ShapeOf(file).identity.front() == "_rowid_")
        std::stable_sort(group.begin(), group.end(), [](const JournaledChange* a, const JournaledChange* b) {
          return a->change.identity.front().integer() < b->change.identity.front().integer();
        });
      for (std::size_t first = 0; first < group.size();) {
        const std::size_t count = RowsOfNextStatement(group.size() - first, kUpdateRows);
        written += UpdateRows(file, shape.second, group, first, count);
        first += count;
      }
    }
    if (written == rows) return {};
    return GiveBackMembersNotWhole(changes, skipped);
  }

  bool WriteRow(const RowChange& change) {
    Connection& connection = ConnectionOf(change.file);
    // A zero is written into the statement's text instead of bound: a rewrite sets six
    // fields to zero, and binding them costs more than the rest of the update's own work.
    unsigned zeros = 0;
    for (std::size_t i = 0; i < change.newValues.size(); ++i)
      if (IsWholeZero(change.newValues[i])) zeros |= 1u << i;
    sqlite3_stmt*& prepared = updates_[change.file == BillingFile::Master][zeros];
    if (!prepared) prepared = connection.Cached(UpdateSql(change.file, zeros)).get();
    connection.Handle();  // a closed file says so itself
    CachedStatement stmt(prepared);
    const int fields = static_cast<int>(change.newValues.size());
    for (int i = 0; i < fields; ++i)
      if (!(zeros & (1u << i))) BindValue(stmt.get(), i + 1, change.newValues[static_cast<std::size_t>(i)]);
    BindAll(stmt.get(), fields + 1, change.identity);
    BindAll(stmt.get(), fields + 1 + static_cast<int>(change.identity.size()), change.key);
    const int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_DONE) connection.Fail(rc, "writing a row of " + ShapeOf(change.file).name);
    return sqlite3_changes(connection.Handle()) == 1;
  }

  static bool IsWholeZero(const FieldValue& value) {
    return value.kind() == FieldValue::Kind::Integer && value.integer() == 0;
  }

  void Commit(BillingFile file) override {
    Connection& connection = ConnectionOf(file);
    if (!connection.Wal()) {
      CommitGate::Committing gate(shared_->commitGate);
      connection.Execute("commit");
    } else {
      connection.Execute("commit");
    }
    if (file == BillingFile::Daily) orderUncommitted_ = false;
  }

  void AbandonWrite() noexcept override {
    memberWritten_.clear();
    inMember_ = false;
    for (Connection* connection : {daily_.get(), master_.get()}) {
      try {
        if (sqlite3_get_autocommit(connection->Handle()) == 0) connection->Execute("rollback");
      } catch (const StoreError&) {
        // A closed or failing file: closing it drops what was not committed.
      }
    }
    ForgetUncommittedOrder();
  }

  void Tidy() override {
    if (reader_) return;
    for (Connection* connection : {master_.get(), daily_.get()})
      if (connection->Wal() && connection->FramesSinceCheckpoint() > 0) {
        connection->NoteCheckpointed();
        checkpointer_.Signal(*connection);
      }
  }

  void Close() override {
    AbandonWrite();
    for (const auto& checker : checkers_) checker->Close();
    checkers_.clear();
    if (!reader_) {
      Tidy();
      checkpointer_.Stop();
    }
    master_->Close();
    daily_->Close();
  }

 private:
  Connection& ConnectionOf(BillingFile file) const {
    return file == BillingFile::Master ? *master_ : *daily_;
  }
  const TableShape& ShapeOf(BillingFile file) const {
    return file == BillingFile::Master ? members_ : entries_;
  }

  // The rows written give back their old values, exactly as stored, the last first.
  void GiveBack(const std::vector<const RowChange*>& written) {
    for (auto it = written.rbegin(); it != written.rend(); ++it) {
      RowChange back = **it;
      std::swap(back.oldValues, back.newValues);
      if (!WriteRow(back))
        throw StoreError(SQLITE_ERROR,
                         "a row of " + ShapeOf(back.file).name + " could not be given back its values");
    }
  }

  // Readers of rollback-journal files read only while no file of theirs commits.
  CommitGate::Reading ReadGate() const {
    return CommitGate::Reading(reader_ && shared_->gated ? &shared_->commitGate : nullptr);
  }

  void Writer() const {
    if (reader_) throw StoreError(kMisuse, "a reader of the billing files does not write");
  }

  // Counts another program's commit to either file since the last look.
  void NoteOthers() {
    const std::array<std::int64_t, 2> now = {daily_->DataVersion(), master_->DataVersion()};
    if (now != seen_) ++shared_->othersSeen;
    seen_ = now;
  }

  // What the member's plan read reads the same now: its row, then its ledger.
  bool ReadsAsBefore(const ReadCheck& check, const LedgerRange& range) {
    ReadPrint member;
    ReadMember(check.member, &member);
    if (!(member == check.reads.member)) return false;
    ReadPrint ledger;
    ReadEntries(check.account, range.start, range.cutoff, range.variant, &ledger);
    return ledger == check.reads.ledger;
  }

  // Worker `w` of `workers` compares every `workers`-th member of `reread` on `store`.
  static void CompareShare(SqliteStore& store, std::size_t w, std::size_t workers,
                           const std::vector<std::size_t>& reread, const std::vector<ReadCheck>& checks,
                           const LedgerRange& range, std::vector<bool>& same, std::exception_ptr& failure) {
    struct Together {
      explicit Together(SqliteStore& s) : store(s) { store.BeginReads(); }
      ~Together() { store.EndReads(); }
      SqliteStore& store;
    };
    try {
      const Together together(store);
      // Each worker writes its own places of `same`: a vector<bool> packs them, so they
      // are gathered first.
      std::vector<std::pair<std::size_t, bool>> found;
      for (std::size_t k = w; k < reread.size(); k += workers)
        found.emplace_back(reread[k], store.ReadsAsBefore(checks[reread[k]], range));
      std::lock_guard lock(store.shared_->compared);
      for (const auto& [i, asRead] : found) same[i] = asRead;
    } catch (...) {
      failure = std::current_exception();
    }
  }

  // A reader of the store's own for comparisons, sharing what readers share.
  std::unique_ptr<SqliteStore> OpenChecker() {
    return std::make_unique<SqliteStore>(Connection::OpenBeside(*master_, false),
                                         Connection::OpenBeside(*daily_, false), shared_);
  }

  static unsigned ZerosOf(const RowChange& change) {
    unsigned zeros = 0;
    for (std::size_t i = 0; i < change.newValues.size(); ++i)
      if (IsWholeZero(change.newValues[i])) zeros |= 1u << i;
    return zeros;
  }

  // Writes `count` rows of `group` from `first` in one statement; gives how many it wrote.
  std::size_t UpdateRows(BillingFile file, unsigned zeros, const std::vector<const JournaledChange*>& group,
                         std::size_t first, std::size_t count) {
    Connection& connection = ConnectionOf(file);
    sqlite3_stmt*& prepared = manyUpdates_[file == BillingFile::Master][{zeros, count}];
    if (!prepared) prepared = connection.Cached(ManyRowsUpdateSql(file, zeros, count)).get();
    connection.Handle();  // a closed file says so itself
    CachedStatement stmt(prepared);
    int index = 1;
    // The changes outlive the statement's step: their texts are bound where they lie.
    auto bind = [&](const FieldValue& value) {
      if (value.kind() == FieldValue::Kind::Text)
        sqlite3_bind_text(stmt.get(), index++, value.text().data(), static_cast<int>(value.text().size()),
                          SQLITE_STATIC);
      else
        BindValue(stmt.get(), index++, value);
    };
    for (std::size_t i = first; i < first + count; ++i) {
      const RowChange& change = group[i]->change;
      for (const FieldValue& id : change.identity) bind(id);
      for (const FieldValue& key : change.key) bind(key);
      for (std::size_t f = 0; f < change.newValues.size(); ++f)
        if (!(zeros & (1u << f))) bind(change.newValues[f]);
    }
    const int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_DONE) connection.Fail(rc, "writing rows of " + ShapeOf(file).name);
    return static_cast<std::size_t>(sqlite3_changes(connection.Handle()));
  }

  // One statement writing `rows` rows of `file`, each only while it holds its key: the
  // rows' values joined on their identity.
  std::string ManyRowsUpdateSql(BillingFile file, unsigned zeros, std::size_t rows) const {
    const TableShape& shape = ShapeOf(file);
    const std::vector<std::string_view> fields = FieldsOf(file);
    const std::vector<std::string_view> keys = KeyFieldsOf(file);
    std::size_t column = 0;
    auto next = [&column] { return "v.column" + std::to_string(++column); };
    std::string where;
    for (const std::string& id : shape.identity)
      where += (where.empty() ? "" : " and ") + shape.name + "." + id + " = " + next();
    for (std::string_view key : keys) where += " and " + shape.name + "." + QuotedName(key) + " is " + next();
    std::string set;
    for (std::size_t i = 0; i < fields.size(); ++i)
      set +=
          (i ? ", " : "") + QuotedName(fields[i]) + " = " + (zeros & (1u << i) ? std::string("0") : next());
    std::string row = "(";
    for (std::size_t i = 0; i < column; ++i) row += (i ? ", ?" : "?");
    row += ")";
    std::string values;
    for (std::size_t i = 0; i < rows; ++i) values += (i ? ", " : "") + row;
    return "update " + shape.name + " set " + set + " from (values " + values + ") as v where " + where;
  }

  // After a statement of many rows wrote fewer than it was given: the members with a row
  // that no longer holds its key get their written rows back at their old values.
  std::vector<std::int64_t> GiveBackMembersNotWhole(const std::vector<JournaledChange>& changes,
                                                    const std::unordered_set<std::int64_t>& skipped) {
    std::vector<std::int64_t> left;
    ForEachMemberRows(changes, [&](std::int64_t member, std::size_t first, std::size_t end) {
      if (skipped.contains(member)) return;
      std::vector<const RowChange*> written;
      for (std::size_t i = first; i < end; ++i) {
        const RowChange& change = changes[i].change;
        const std::optional<StoredRow> row = ReadRow(change.file, change.identity);
        if (row && row->key == change.key) written.push_back(&change);
      }
      if (written.size() == end - first) return;
      left.push_back(member);
      GiveBack(written);
    });
    return left;
  }

  // The one statement that writes a row of `file`: only while the row holds its key. The
  // fields in `zeros` are set to the whole number 0 in its text; the others are bound.
  std::string UpdateSql(BillingFile file, unsigned zeros) const {
    const TableShape& shape = ShapeOf(file);
    const std::vector<std::string_view> fields = FieldsOf(file);
    std::string sql = "update " + shape.name + " set ";
    int index = 1;
    for (std::size_t i = 0; i < fields.size(); ++i, ++index)
      sql += (i ? ", " : "") + QuotedName(fields[i]) +
             (zeros & (1u << i) ? std::string(" = 0") : " = ?" + std::to_string(index));
    sql += " where ";
    for (std::size_t i = 0; i < shape.identity.size(); ++i)
      sql += (i ? " and " : "") + shape.identity[i] + " = ?" + std::to_string(index++);
    for (std::string_view key : KeyFieldsOf(file))
      sql += " and " + QuotedName(key) + " is ?" + std::to_string(index++);
    return sql;
  }

  static CachedStatement Borrow(Connection& connection, const std::string& sql, std::string_view text) {
    connection.Handle();
    try {
      return connection.Cached(sql);
    } catch (const StoreError& error) {
      connection.Fail(error.Number(), text);
    }
  }

  std::vector<MemberRow> ReadMembers(sqlite3_stmt* stmt, std::string_view what) {
    std::vector<MemberRow> rows;
    const int ids = static_cast<int>(members_.identity.size());
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      MemberRow row;
      for (int i = 0; i < ids; ++i) row.identity.push_back(ColumnValue(stmt, i));
      row.acctnumber = ColumnValue(stmt, ids);
      for (std::size_t i = 0; i < row.balances.size(); ++i)
        row.balances[i] = ColumnValue(stmt, ids + 1 + static_cast<int>(i));
      rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) master_->Fail(rc, what);
    return rows;
  }

  // Most entries are sales and payments, which a walk only adds up: only a "BALFWD"
  // entry, the one kind a walk rewrites, is taken whole, with what its rewrite needs.
  // (Reading the rest of such an entry by a second look-up costs more than selecting it.)
  void ReadEntryRows(sqlite3_stmt* stmt, std::vector<LedgerEntry>& entries) {
    const int ids = static_cast<int>(entries_.identity.size());
    entries.reserve(lastEntryCount_);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      LedgerEntry& entry = entries.emplace_back();
      entry.architdate = ColumnValue(stmt, ids + 1);
      entry.architnum = ColumnValue(stmt, ids + 2);
      entry.aracctnum = ColumnValue(stmt, ids + 3);
      if (IsBalanceForwardItem(entry.architnum)) {
        entry.identity.reserve(static_cast<std::size_t>(ids));
        for (int i = 0; i < ids; ++i) entry.identity.push_back(ColumnValue(stmt, i));
        entry.armemberacctnum = ColumnValue(stmt, ids);
        for (std::size_t i = 0; i < entry.rewritten.size(); ++i)
          entry.rewritten[i] = ColumnValue(stmt, ids + 4 + static_cast<int>(i));
      } else {
        entry.rewritten[kArchittotal] = ColumnValue(stmt, ids + 4 + static_cast<int>(kArchittotal));
      }
    }
    if (rc != SQLITE_DONE) daily_->Fail(rc, "reading a member's entries in armonthly");
    lastEntryCount_ = std::max(lastEntryCount_, entries.size());
  }

  bool AnyRowOf(sqlite3_stmt* stmt, std::string_view what) {
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) daily_->Fail(rc, what);
    return rc == SQLITE_ROW;
  }

  static bool IsBalanceForwardItem(const FieldValue& architnum) {
    return (architnum.kind() == FieldValue::Kind::Text || architnum.kind() == FieldValue::Kind::Blob) &&
           architnum.text() == kBalanceForwardItem;
  }

  static void BindRange(sqlite3_stmt* stmt, double account, std::int32_t startDate, double cutoffDate) {
    BindNumber(stmt, 1, account);
    sqlite3_bind_int64(stmt, 2, startDate);
    BindNumber(stmt, 3, cutoffDate);
  }

  // The temporary database is part of the ledger file's write: an order made within a
  // write is undone with it, and must be made again.
  void ForgetUncommittedOrder() noexcept {
    if (orderUncommitted_) orderBuilt_ = false;
    orderUncommitted_ = false;
  }

  // Without the index each member's query would read the whole ledger. The ledger's
  // order by member is made once instead, in the program's own temporary database; the
  // billing file gains nothing. It is made again once another program has changed the
  // ledger: an entry added, deleted, moved to another date or member, or put in the rowid
  // of a deleted one is then where the index shows it.
  std::vector<LedgerEntry> ReadEntriesByOrder(double account, std::int32_t startDate, double cutoffDate,
                                              LedgerWalkVariant variant) {
    // A reader's file changes with the run's own commits too, which move no entry: it
    // orders again once the writer has seen another program's commit.
    const std::int64_t version =
        reader_ ? static_cast<std::int64_t>(shared_->othersSeen.load()) : daily_->DataVersion();
    if (!orderBuilt_ || orderStart_ != startDate || orderCutoff_ != cutoffDate || orderVersion_ != version) {
      orderBuilt_ = false;
      daily_->Execute("drop table if exists temp.quellat_ledger_order");
      CachedStatement build = daily_->Cached(
          "create temp table quellat_ledger_order as select _rowid_ as entry, armemberacctnum, "
          "architdate from " +
          entries_.name + " where architdate between ?2 and ?3 order by _rowid_");
      sqlite3_bind_int64(build.get(), 2, startDate);
      BindNumber(build.get(), 3, cutoffDate);
      const int rc = sqlite3_step(build.get());
      if (rc != SQLITE_DONE) daily_->Fail(rc, "ordering the ledger by member");
      daily_->Execute(
          "create index temp.quellat_ledger_order_member on quellat_ledger_order "
          "(armemberacctnum, architdate)");
      orderBuilt_ = true;
      orderUncommitted_ = orderUncommitted_ || sqlite3_get_autocommit(daily_->Handle()) == 0;
      orderStart_ = startDate;
      orderCutoff_ = cutoffDate;
      orderVersion_ = version;
    }
    std::vector<LedgerEntry> entries;
    {
      CachedStatement stmt = daily_->Cached(orderedEntriesSql_[variant == LedgerWalkVariant::Single]);
      BindRange(stmt.get(), account, startDate, cutoffDate);
      ReadEntryRows(stmt.get(), entries);
    }
    return entries;
  }

  std::shared_ptr<Connection> master_;
  std::shared_ptr<Connection> daily_;
  const bool reader_;  // a reader opened by another store, which writes
  std::shared_ptr<SharedFiles> shared_;
  Checkpointer checkpointer_;
  std::vector<std::unique_ptr<SqliteStore>> checkers_;  // opened at the first comparison of many
  std::array<std::int64_t, 2> seen_ = {-1, -1};         // the data versions last looked at: daily, master
  bool readsHeld_ = false;                              // a reader within BeginReads
  std::uint64_t othersSeenAtReads_ = 0;
  std::array<std::string, 2> lockSql_;
  TableShape members_;
  TableShape entries_;
  bool hasIndex_ = false;
  // The texts of the statements each member runs, [1] for the Single variant or master2.mdb.
  std::string accountSql_;
  std::string memberSql_;
  std::array<std::string, 2> entriesSql_;
  std::array<std::string, 2> orderedEntriesSql_;
  std::array<std::string, 2> rowSql_;
  std::int64_t masterVersion_ = -1;
  std::int64_t dailyVersion_ = -1;
  // The update statements by the fields they set to zero, [0] daily.mdb, [1] master2.mdb;
  // the connections own them.
  std::array<std::unordered_map<unsigned, sqlite3_stmt*>, 2> updates_;
  std::array<std::map<std::pair<unsigned, std::size_t>, sqlite3_stmt*>, 2> manyUpdates_;
  // The member's rows written since BeginMember; the caller keeps them until EndMember.
  std::vector<const RowChange*> memberWritten_;
  bool inMember_ = false;
  std::size_t lastEntryCount_ = 0;  // to make room at once for a member's entries
  bool orderBuilt_ = false;
  bool orderUncommitted_ = false;  // made within a write of the ledger not yet committed
  std::int32_t orderStart_ = 0;
  double orderCutoff_ = 0;
  std::int64_t orderVersion_ = -1;  // the ledger's data version the order was made from
};

}  // namespace

std::unique_ptr<LedgerStore> OpenSqliteStore(ConnectionMode mode) {
  std::shared_ptr<Connection> master = Connection::Open(kMasterFile, mode);
  std::shared_ptr<Connection> daily = Connection::Open(kDailyFile, mode);
  return std::make_unique<SqliteStore>(std::move(master), std::move(daily));
}

}  // namespace quellat::ledger
