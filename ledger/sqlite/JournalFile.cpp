#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "ledger/sqlite/Connection.h"
#include "ledger/sqlite/FileChecks.h"
#include "ledger/sqlite/JournalFile.h"
#include "ledger/Journal.h"
#include "ledger/RunStamp.h"
#include "ledger/StoreError.h"
#include "ledger/ValueCodec.h"

namespace quellat::ledger {
namespace {

namespace fs = std::filesystem;

// As long as the billing files wait for another program's write.
constexpr int kBusyTimeoutMs = 5000;
// Kept in user_version: the tables and the value codec this program writes.
constexpr int kJournalFormat = 1;

// The changes' own id gives their order within a batch: a plain rowid may be renumbered
// by a vacuum. The partial index finds the few pending batches without reading them all,
// and changes by batch come in id order from their index for both listings.
constexpr std::array<const char*, 7> kSchema = {
    "create table if not exists runs (id integer primary key, started text not null, "
    "finished text, user text not null, host text not null, pid integer not null, "
    "kind text not null, start_date integer not null, cutoff_date real not null, "
    "account real, outcome text not null, members_done integer not null, "
    "undoes integer references runs (id), undone_by integer references runs (id))",
    "create table if not exists batches (id integer primary key, "
    "run integer not null references runs (id), "
    "applied integer not null default 0 check (applied in (0, 1)))",
    "create index if not exists batches_pending on batches (id) where applied = 0",
    "create index if not exists batches_run on batches (run, id)",
    "create table if not exists changes (id integer primary key, "
    "batch integer not null references batches (id), member integer not null, "
    "file text not null check (file in ('master2.mdb', 'daily.mdb')), "
    "rows integer not null check (rows >= 1), "
    "identity blob not null, key blob not null, old_values blob not null, "
    "new_values blob not null)",
    "create index if not exists changes_batch on changes (batch, id)",
    // Names the values of old_values and new_values, from position 0, per file.
    "create table if not exists fields (file text not null, position integer not null, "
    "field text not null, primary key (file, position)) without rowid",
};

constexpr std::array<BillingFile, 2> kFiles = {BillingFile::Master, BillingFile::Daily};

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

class JournalFile final : public Journal {
 public:
  explicit JournalFile(std::string fileName);
  ~JournalFile() override;
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;

  std::int64_t BeginRun(const RunRecord& run) override;
  void EndRun(std::int64_t run, std::string_view outcome, std::int64_t membersDone) override;
  std::int64_t RecordBatch(std::int64_t run, const std::vector<JournaledChange>& changes) override;
  void ReplaceBatch(std::int64_t batch, const std::vector<JournaledChange>& changes) override;
  void MarkApplied(std::int64_t batch, const std::vector<std::int64_t>& membersLeft,
                   std::int64_t membersDone) override;
  std::vector<PendingBatch> PendingBatches() override;
  std::vector<RunRecord> Runs() override;
  std::optional<RunRecord> Run(std::int64_t run) override;
  std::vector<JournaledChange> AppliedChanges(std::int64_t run) override;
  std::vector<std::int64_t> AppliedBatches(std::int64_t run) override;
  std::vector<JournaledChange> BatchChanges(std::int64_t batch) override;
  void MarkUndone(std::int64_t run, std::int64_t byRun) override;
  void SetOutcome(std::int64_t run, std::string_view outcome) override;

 private:
  // Every method is one transaction, rolled back unless committed. A writing one takes the
  // write lock at once, so that waiting for another writer is the busy timeout's and never
  // a deadlock.
  class Transaction {
   public:
    enum Kind { kRead, kWrite };
    Transaction(JournalFile& journal, std::string_view what, Kind kind = kWrite)
        : journal_(journal), what_(what) {
      journal_.Execute(kind == kWrite ? "begin immediate" : "begin", what_);
    }
    ~Transaction() {
      if (!done_) sqlite3_exec(journal_.db_, "rollback", nullptr, nullptr, nullptr);
    }
    void Commit() {
      journal_.Execute("commit", what_);
      done_ = true;
    }

   private:
    JournalFile& journal_;
    std::string_view what_;
    bool done_ = false;
  };

  void Setup();
  CachedStatement Cached(const std::string& sql);
  void Execute(const std::string& sql, std::string_view what);
  // Steps a statement that gives no rows.
  void Done(sqlite3_stmt* stmt, std::string_view what);
  // Steps a statement once: true for a row, false at the end.
  bool Row(sqlite3_stmt* stmt, std::string_view what);
  void Bind(int rc, std::string_view what);
  [[noreturn]] void Fail(int rc, std::string_view what) const;
  [[noreturn]] void Misuse(const std::string& what) const;

  void InsertChanges(std::int64_t batch, const std::vector<JournaledChange>& changes, std::string_view what);
  // The changes a statement selects as member, file, identity, key, old and new values.
  std::vector<JournaledChange> ReadChanges(sqlite3_stmt* stmt, std::string_view what);
  std::vector<FieldValue> Values(sqlite3_stmt* stmt, int column, std::string_view what);
  std::vector<RunRecord> ReadRuns(sqlite3_stmt* stmt, std::string_view what);
  // Steps `stmt`, an update of one run whose id is its last parameter, and refuses a run
  // that is not there.
  void UpdateRun(sqlite3_stmt* stmt, std::int64_t run, std::string_view what);

  std::string fileName_;
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, std::unique_ptr<Statement>> cache_;
  // Reused from row to row while a batch is journaled.
  std::array<std::string, 4> blobs_;
};

JournalFile::JournalFile(std::string fileName) : fileName_(std::move(fileName)) {
  // SQLite takes any file for a database until it reads it, and may create its "-wal"
  // and "-shm" files first: a file of that name that is no database is refused before.
  // An empty file is a journal created and never written, by a program killed at once.
  std::error_code error;
  const fs::file_status status = fs::status(fileName_, error);
  if (status.type() != fs::file_type::not_found &&
      !(fs::is_regular_file(status) && fs::file_size(fileName_, error) == 0 && !error))
    CheckIsSqliteFile(fileName_);

  const int rc = sqlite3_open_v2(fileName_.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // The handle only carries the message; the destructor will not run.
    const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    const int code = db_ ? sqlite3_extended_errcode(db_) : rc;
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw StoreError(rc & 0xff, DescribeFailure(code, fileName_, message, InspectSurroundings(fileName_)) +
                                    ": opening the journal");
  }
  try {
    Setup();
  } catch (...) {
    cache_.clear();
    sqlite3_close_v2(db_);
    throw;
  }
}

JournalFile::~JournalFile() {
  cache_.clear();
  sqlite3_close_v2(db_);
}

void JournalFile::Setup() {
  if (sqlite3_db_readonly(db_, "main") == 1)
    throw StoreError(SQLITE_READONLY, Quoted(fileName_) + " is read-only; Quellat must write its journal");
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  // In WAL mode synchronous=NORMAL keeps every commit safe from a killed program without
  // a flush per commit, which a first run's thousands of batches would wait for.
  {
    CachedStatement mode = Cached("pragma journal_mode = wal");
    if (!Row(mode.get(), "setting the journal mode")) Fail(SQLITE_ERROR, "setting the journal mode");
  }
  Execute("pragma synchronous = normal", "setting synchronous");
  // A first run journals hundreds of megabytes; each move of the WAL into the file
  // flushes the disk, so it is done every 40 MiB rather than every 4.
  Execute("pragma wal_autocheckpoint = 10000", "setting the checkpoint interval");
  Execute("pragma foreign_keys = on", "setting foreign keys");

  Transaction transaction(*this, "creating the journal's tables");
  int format = 0;
  {
    CachedStatement version = Cached("pragma user_version");
    if (Row(version.get(), "reading the journal's format")) format = sqlite3_column_int(version.get(), 0);
  }
  if (format != 0 && format != kJournalFormat)
    throw StoreError(SQLITE_ERROR, Quoted(fileName_) + " is a journal of format " + std::to_string(format) +
                                       "; this Quellat reads format " + std::to_string(kJournalFormat));
  for (const char* sql : kSchema) Execute(sql, "creating the journal's tables");
  if (format == 0)
    Execute("pragma user_version = " + std::to_string(kJournalFormat), "setting the journal's format");

  // The values are kept by position: a journal whose positions name other fields would
  // mend and take back the wrong fields.
  std::int64_t count = 0;
  {
    CachedStatement rows = Cached("select count(*) from fields");
    if (Row(rows.get(), "reading the journal's fields")) count = sqlite3_column_int64(rows.get(), 0);
  }
  for (BillingFile file : kFiles) {
    const std::vector<std::string_view> fields = FieldsOf(file);
    const std::string_view fileName = FileNameOf(file);
    if (count == 0) {
      CachedStatement insert = Cached("insert into fields (file, position, field) values (?, ?, ?)");
      for (std::size_t i = 0; i < fields.size(); ++i) {
        Bind(sqlite3_bind_text(insert.get(), 1, fileName.data(), static_cast<int>(fileName.size()),
                               SQLITE_STATIC),
             "recording the journal's fields");
        Bind(sqlite3_bind_int64(insert.get(), 2, static_cast<sqlite3_int64>(i)),
             "recording the journal's fields");
        Bind(sqlite3_bind_text(insert.get(), 3, fields[i].data(), static_cast<int>(fields[i].size()),
                               SQLITE_STATIC),
             "recording the journal's fields");
        Done(insert.get(), "recording the journal's fields");
        sqlite3_reset(insert.get());
      }
      continue;
    }
    std::vector<std::string> stored;
    {
      CachedStatement select = Cached("select position, field from fields where file = ? order by position");
      Bind(sqlite3_bind_text(select.get(), 1, fileName.data(), static_cast<int>(fileName.size()),
                             SQLITE_STATIC),
           "reading the journal's fields");
      while (Row(select.get(), "reading the journal's fields")) {
        const char* field = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 1));
        // A gap in the positions reads as a field of no name, so that it differs too.
        while (static_cast<std::int64_t>(stored.size()) < sqlite3_column_int64(select.get(), 0))
          stored.emplace_back();
        stored.emplace_back(field ? field : "");
      }
    }
    if (!std::equal(stored.begin(), stored.end(), fields.begin(), fields.end())) {
      auto list = [](const auto& names) {
        std::string text;
        for (const auto& name : names) text += (text.empty() ? "" : ", ") + std::string(name);
        return text;
      };
      throw StoreError(SQLITE_ERROR, Quoted(fileName_) + " keeps the fields (" + list(stored) + ") for " +
                                         std::string(fileName) + "; this Quellat writes (" + list(fields) +
                                         ")");
    }
  }
  transaction.Commit();
}

CachedStatement JournalFile::Cached(const std::string& sql) {
  auto found = cache_.find(sql);
  if (found == cache_.end()) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) Fail(rc, "preparing " + sql);
    found = cache_.emplace(sql, std::make_unique<Statement>(stmt)).first;
  }
  return CachedStatement(found->second->get());
}

void JournalFile::Execute(const std::string& sql, std::string_view what) {
  CachedStatement stmt = Cached(sql);
  const int rc = sqlite3_step(stmt.get());
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) Fail(rc, what);
}

void JournalFile::Done(sqlite3_stmt* stmt, std::string_view what) {
  const int rc = sqlite3_step(stmt);
  if (rc != SQLITE_DONE) Fail(rc, what);
}

bool JournalFile::Row(sqlite3_stmt* stmt, std::string_view what) {
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) Fail(rc, what);
  return false;
}

void JournalFile::Bind(int rc, std::string_view what) {
  if (rc != SQLITE_OK) Fail(rc, what);
}

void JournalFile::Fail(int rc, std::string_view what) const {
  const int number = rc & 0xff;
  int code = rc;
  if ((sqlite3_extended_errcode(db_) & 0xff) == number) code = sqlite3_extended_errcode(db_);
  throw StoreError(
      number, DescribeFailure(code, fileName_, sqlite3_errmsg(db_), InspectSurroundings(fileName_)) + ": " +
                  std::string(what));
}

void JournalFile::Misuse(const std::string& what) const {
  throw StoreError(SQLITE_MISUSE, Quoted(fileName_) + ": " + what);
}

std::int64_t JournalFile::BeginRun(const RunRecord& run) {
  constexpr std::string_view what = "recording a run's start";
  Transaction transaction(*this, what);
  const std::string started = run.started.empty() ? LocalTimeNow() : run.started;
  const std::string user = run.user.empty() ? UserName() : run.user;
  const std::string host = run.host.empty() ? ThisHost() : run.host;
  {
    CachedStatement insert = Cached(
        "insert into runs (started, finished, user, host, pid, kind, start_date, cutoff_date, "
        "account, outcome, members_done, undoes, undone_by) "
        "values (?, nullif(?, ''), ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    sqlite3_stmt* s = insert.get();
    auto text = [&](int index, std::string_view value) {
      Bind(sqlite3_bind_text(s, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC), what);
    };
    text(1, started);
    text(2, run.finished);
    text(3, user);
    text(4, host);
    Bind(sqlite3_bind_int64(s, 5, run.pid), what);
    text(6, run.kind);
    Bind(sqlite3_bind_int64(s, 7, run.startDate), what);
    Bind(sqlite3_bind_double(s, 8, run.cutoffDate), what);
    Bind(run.account ? sqlite3_bind_double(s, 9, *run.account) : sqlite3_bind_null(s, 9), what);
    text(10, run.outcome);
    Bind(sqlite3_bind_int64(s, 11, run.membersDone), what);
    Bind(run.undoes ? sqlite3_bind_int64(s, 12, *run.undoes) : sqlite3_bind_null(s, 12), what);
    Bind(run.undoneBy ? sqlite3_bind_int64(s, 13, *run.undoneBy) : sqlite3_bind_null(s, 13), what);
    Done(s, what);
  }
  const std::int64_t id = sqlite3_last_insert_rowid(db_);
  transaction.Commit();
  return id;
}

void JournalFile::UpdateRun(sqlite3_stmt* stmt, std::int64_t run, std::string_view what) {
  Bind(sqlite3_bind_int64(stmt, sqlite3_bind_parameter_count(stmt), run), what);
  Done(stmt, what);
  if (sqlite3_changes(db_) == 0) Misuse("there is no run " + std::to_string(run) + " to update");
}

void JournalFile::EndRun(std::int64_t run, std::string_view outcome, std::int64_t membersDone) {
  constexpr std::string_view what = "recording a run's end";
  Transaction transaction(*this, what);
  {
    const std::string finished = LocalTimeNow();
    CachedStatement update =
        Cached("update runs set finished = ?, outcome = ?, members_done = ? where id = ?");
    Bind(
        sqlite3_bind_text(update.get(), 1, finished.data(), static_cast<int>(finished.size()), SQLITE_STATIC),
        what);
    Bind(sqlite3_bind_text(update.get(), 2, outcome.data(), static_cast<int>(outcome.size()), SQLITE_STATIC),
         what);
    Bind(sqlite3_bind_int64(update.get(), 3, membersDone), what);
    UpdateRun(update.get(), run, what);
  }
  transaction.Commit();
}

void JournalFile::SetOutcome(std::int64_t run, std::string_view outcome) {
  constexpr std::string_view what = "recording a run's outcome";
  Transaction transaction(*this, what);
  {
    CachedStatement update = Cached("update runs set outcome = ? where id = ?");
    Bind(sqlite3_bind_text(update.get(), 1, outcome.data(), static_cast<int>(outcome.size()), SQLITE_STATIC),
         what);
    UpdateRun(update.get(), run, what);
  }
  transaction.Commit();
}

void JournalFile::MarkUndone(std::int64_t run, std::int64_t byRun) {
  constexpr std::string_view what = "recording a run taken back";
  Transaction transaction(*this, what);
  {
    CachedStatement update = Cached("update runs set undone_by = ? where id = ?");
    Bind(sqlite3_bind_int64(update.get(), 1, byRun), what);
    UpdateRun(update.get(), run, what);
  }
  transaction.Commit();
}

void JournalFile::InsertChanges(std::int64_t batch, const std::vector<JournaledChange>& changes,
                                std::string_view what) {
  // One row for each member's rows of one file, their lists one after the other in each
  // blob: a first run journals millions of rows, and a row of the journal costs far more
  // than the bytes it holds.
  CachedStatement insert = Cached(
      "insert into changes (batch, member, file, rows, identity, key, old_values, new_values) "
      "values (?, ?, ?, ?, ?, ?, ?, ?)");
  sqlite3_stmt* s = insert.get();
  for (std::size_t first = 0; first < changes.size();) {
    const JournaledChange& head = changes[first];
    for (std::string& blob : blobs_) blob.clear();
    std::size_t end = first;
    for (; end < changes.size() && changes[end].member == head.member &&
           changes[end].change.file == head.change.file;
         ++end) {
      const RowChange& change = changes[end].change;
      AppendValues(change.identity, blobs_[0]);
      AppendValues(change.key, blobs_[1]);
      AppendValues(change.oldValues, blobs_[2]);
      AppendValues(change.newValues, blobs_[3]);
    }
    const std::string_view file = FileNameOf(head.change.file);
    Bind(sqlite3_bind_int64(s, 1, batch), what);
    Bind(sqlite3_bind_int64(s, 2, head.member), what);
    Bind(sqlite3_bind_text(s, 3, file.data(), static_cast<int>(file.size()), SQLITE_STATIC), what);
    Bind(sqlite3_bind_int64(s, 4, static_cast<std::int64_t>(end - first)), what);
    for (std::size_t i = 0; i < blobs_.size(); ++i) {
      // zeroblob, not a null pointer, so that an empty list is an empty blob, not a null.
      Bind(blobs_[i].empty() ? sqlite3_bind_zeroblob(s, static_cast<int>(5 + i), 0)
                             : sqlite3_bind_blob(s, static_cast<int>(5 + i), blobs_[i].data(),
                                                 static_cast<int>(blobs_[i].size()), SQLITE_STATIC),
           what);
    }
    Done(s, what);
    sqlite3_reset(s);
    first = end;
  }
}

std::int64_t JournalFile::RecordBatch(std::int64_t run, const std::vector<JournaledChange>& changes) {
  constexpr std::string_view what = "journaling a batch";
  Transaction transaction(*this, what);
  {
    CachedStatement insert = Cached("insert into batches (run, applied) values (?, 0)");
    Bind(sqlite3_bind_int64(insert.get(), 1, run), what);
    Done(insert.get(), what);
  }
  const std::int64_t batch = sqlite3_last_insert_rowid(db_);
  InsertChanges(batch, changes, what);
  transaction.Commit();
  return batch;
}

void JournalFile::ReplaceBatch(std::int64_t batch, const std::vector<JournaledChange>& changes) {
  constexpr std::string_view what = "journaling a batch again";
  Transaction transaction(*this, what);
  {
    CachedStatement select = Cached("select 1 from batches where id = ? and applied = 0");
    Bind(sqlite3_bind_int64(select.get(), 1, batch), what);
    if (!Row(select.get(), what))
      Misuse("batch " + std::to_string(batch) + " is not a pending batch to journal again");
  }
  {
    CachedStatement remove = Cached("delete from changes where batch = ?");
    Bind(sqlite3_bind_int64(remove.get(), 1, batch), what);
    Done(remove.get(), what);
  }
  InsertChanges(batch, changes, what);
  transaction.Commit();
}

void JournalFile::MarkApplied(std::int64_t batch, const std::vector<std::int64_t>& membersLeft,
                              std::int64_t membersDone) {
  constexpr std::string_view what = "marking a batch applied";
  Transaction transaction(*this, what);
  std::int64_t run = 0;
  {
    CachedStatement select = Cached("select run from batches where id = ? and applied = 0");
    Bind(sqlite3_bind_int64(select.get(), 1, batch), what);
    if (!Row(select.get(), what))
      Misuse("batch " + std::to_string(batch) + " is not a pending batch to mark applied");
    run = sqlite3_column_int64(select.get(), 0);
  }
  {
    CachedStatement update = Cached("update batches set applied = 1 where id = ?");
    Bind(sqlite3_bind_int64(update.get(), 1, batch), what);
    Done(update.get(), what);
  }
  if (!membersLeft.empty()) {
    CachedStatement remove = Cached("delete from changes where batch = ? and member = ?");
    for (std::int64_t member : membersLeft) {
      Bind(sqlite3_bind_int64(remove.get(), 1, batch), what);
      Bind(sqlite3_bind_int64(remove.get(), 2, member), what);
      Done(remove.get(), what);
      sqlite3_reset(remove.get());
    }
  }
  {
    CachedStatement update = Cached("update runs set members_done = ? where id = ?");
    Bind(sqlite3_bind_int64(update.get(), 1, membersDone), what);
    UpdateRun(update.get(), run, what);
  }
  transaction.Commit();
}

std::vector<FieldValue> JournalFile::Values(sqlite3_stmt* stmt, int column, std::string_view what) {
  const char* data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
  const int size = sqlite3_column_bytes(stmt, column);
  if (size > 0 && !data) Fail(SQLITE_NOMEM, what);
  // Named by its column alone: a run's changes are millions of blobs, and the file is
  // added to the rare error instead.
  try {
    return DecodeValues(std::string_view(data ? data : "", static_cast<std::size_t>(size)),
                        sqlite3_column_name(stmt, column));
  } catch (const StoreError& error) {
    throw StoreError(error.Number(), error.Text() + " in " + Quoted(fileName_) + ": " + std::string(what));
  }
}

std::vector<JournaledChange> JournalFile::ReadChanges(sqlite3_stmt* stmt, std::string_view what) {
  std::vector<JournaledChange> changes;
  while (Row(stmt, what)) {
    const std::int64_t member = sqlite3_column_int64(stmt, 0);
    const char* file = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
    const std::string_view name = file ? file : "";
    const std::optional<BillingFile> billingFile = BillingFileNamed(name);
    if (!billingFile)
      throw StoreError(SQLITE_CORRUPT,
                       Quoted(fileName_) + " holds a change of an unknown file " + Quoted(name));
    const std::int64_t rows = sqlite3_column_int64(stmt, 2);
    std::array<std::vector<FieldValue>, 4> lists;
    for (std::size_t i = 0; i < lists.size(); ++i) lists[i] = Values(stmt, static_cast<int>(3 + i), what);
    std::optional<std::vector<JournaledChange>> rowChanges =
        ChangesOfRows(member, *billingFile, rows, std::move(lists));
    if (!rowChanges)
      throw StoreError(SQLITE_CORRUPT,
                       Quoted(fileName_) +
                           " holds a change whose values do not divide into its rows: " + std::string(what));
    std::move(rowChanges->begin(), rowChanges->end(), std::back_inserter(changes));
  }
  return changes;
}

std::vector<PendingBatch> JournalFile::PendingBatches() {
  constexpr std::string_view what = "reading the pending batches";
  // One snapshot for the batches and their changes.
  Transaction transaction(*this, what, Transaction::kRead);
  std::vector<PendingBatch> batches;
  {
    CachedStatement select = Cached("select id, run from batches where applied = 0 order by id");
    while (Row(select.get(), what))
      batches.push_back({sqlite3_column_int64(select.get(), 0), sqlite3_column_int64(select.get(), 1), {}});
  }
  for (PendingBatch& batch : batches) {
    CachedStatement select = Cached(
        "select member, file, rows, identity, key, old_values, new_values from changes "
        "where batch = ? order by id");
    Bind(sqlite3_bind_int64(select.get(), 1, batch.id), what);
    batch.changes = ReadChanges(select.get(), what);
  }
  transaction.Commit();
  return batches;
}

std::vector<JournaledChange> JournalFile::AppliedChanges(std::int64_t run) {
  constexpr std::string_view what = "reading a run's changes";
  // A run's batches are applied one after the other, each before the next is journaled:
  // their order is the batches' own.
  CachedStatement select = Cached(
      "select c.member, c.file, c.rows, c.identity, c.key, c.old_values, c.new_values "
      "from batches b join changes c on c.batch = b.id "
      "where b.run = ? and b.applied = 1 order by b.id, c.id");
  Bind(sqlite3_bind_int64(select.get(), 1, run), what);
  return ReadChanges(select.get(), what);
}

std::vector<std::int64_t> JournalFile::AppliedBatches(std::int64_t run) {
  constexpr std::string_view what = "reading a run's batches";
  CachedStatement select = Cached("select id from batches where run = ? and applied = 1 order by id");
  Bind(sqlite3_bind_int64(select.get(), 1, run), what);
  std::vector<std::int64_t> batches;
  while (Row(select.get(), what)) batches.push_back(sqlite3_column_int64(select.get(), 0));
  return batches;
}

std::vector<JournaledChange> JournalFile::BatchChanges(std::int64_t batch) {
  constexpr std::string_view what = "reading a batch's changes";
  CachedStatement select = Cached(
      "select member, file, rows, identity, key, old_values, new_values from changes "
      "where batch = ? order by id");
  Bind(sqlite3_bind_int64(select.get(), 1, batch), what);
  return ReadChanges(select.get(), what);
}

std::vector<RunRecord> JournalFile::ReadRuns(sqlite3_stmt* stmt, std::string_view what) {
  auto text = [stmt](int column) {
    const char* value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return std::string(value ? value : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
  };
  auto null = [stmt](int column) { return sqlite3_column_type(stmt, column) == SQLITE_NULL; };
  std::vector<RunRecord> runs;
  while (Row(stmt, what)) {
    RunRecord run;
    run.id = sqlite3_column_int64(stmt, 0);
    run.started = text(1);
    run.finished = text(2);
    run.user = text(3);
    run.host = text(4);
    run.pid = sqlite3_column_int64(stmt, 5);
    run.kind = text(6);
    run.startDate = sqlite3_column_int(stmt, 7);
    run.cutoffDate = sqlite3_column_double(stmt, 8);
    if (!null(9)) run.account = sqlite3_column_double(stmt, 9);
    run.outcome = text(10);
    run.membersDone = sqlite3_column_int64(stmt, 11);
    if (!null(12)) run.undoes = sqlite3_column_int64(stmt, 12);
    if (!null(13)) run.undoneBy = sqlite3_column_int64(stmt, 13);
    runs.push_back(std::move(run));
  }
  return runs;
}

constexpr std::string_view kRunColumns =
    "select id, started, finished, user, host, pid, kind, start_date, cutoff_date, account, "
    "outcome, members_done, undoes, undone_by from runs";

std::vector<RunRecord> JournalFile::Runs() {
  CachedStatement select = Cached(std::string(kRunColumns) + " order by id");
  return ReadRuns(select.get(), "reading the runs");
}

std::optional<RunRecord> JournalFile::Run(std::int64_t run) {
  constexpr std::string_view what = "reading a run";
  CachedStatement select = Cached(std::string(kRunColumns) + " where id = ?");
  Bind(sqlite3_bind_int64(select.get(), 1, run), what);
  std::vector<RunRecord> runs = ReadRuns(select.get(), what);
  if (runs.empty()) return std::nullopt;
  return std::move(runs.front());
}

}  // namespace

std::unique_ptr<Journal> OpenJournalFile(const std::string& fileName) {
  return std::make_unique<JournalFile>(fileName);
}

bool JournalFileExists(const std::string& fileName) {
  // Anything of that name counts, so that a folder or an unreadable file in its place is
  // said when the journal is opened rather than taken for no journal.
  std::error_code error;
  return fs::symlink_status(fileName, error).type() != fs::file_type::not_found;
}

}  // namespace quellat::ledger
