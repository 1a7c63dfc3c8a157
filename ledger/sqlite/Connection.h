#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ledger/FieldValue.h"

struct sqlite3;
struct sqlite3_stmt;

// The store's own plumbing: one open SQLite file and its prepared statements.
namespace quellat::ledger {

// Owns one prepared statement.
class Statement {
 public:
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_;
};

// A statement borrowed from the connection's cache, reset when the borrow ends so that
// no statement keeps a read open on the file.
class CachedStatement {
 public:
  explicit CachedStatement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~CachedStatement();
  CachedStatement(const CachedStatement&) = delete;
  CachedStatement& operator=(const CachedStatement&) = delete;
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_;
};

// How a file is opened: shared and writable for a run, or read-only for a preview.
enum class ConnectionMode { ReadWrite, ReadOnly };

class Connection {
 public:
  // Opens `fileName`, relative to the working directory, shared and writable; never
  // creates a file. Throws StoreError naming the file when it is missing or unreadable
  // (14), not an SQLite database (26: an Access/Jet file is told apart), read-only (8)
  // or locked (5).
  //
  // ReadOnly writes, moves and deletes nothing of the file or beside it, so that a user
  // who may only read it can use it: a WAL another program left (hot or in use) is read
  // through its -shm without writing that either; a file in WAL mode with no WAL beside it
  // is read as it stands, without a lock, and a change another program commits to it
  // meanwhile makes the next statement, and Close, throw StoreError(5). A WAL without its
  // -shm cannot be read so and is refused (14).
  static std::shared_ptr<Connection> Open(std::string_view fileName,
                                          ConnectionMode mode = ConnectionMode::ReadWrite);
  // A further connection to the file `opened` has open, in its mode, made as Open makes
  // one but with the file never touched outside SQLite (see CheckIsSqliteFile); with
  // `readsTrees` false (one that moves the WAL, or compares now and then) with a small
  // page cache.
  static std::shared_ptr<Connection> OpenBeside(const Connection& opened, bool readsTrees = true);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const std::string& FileName() const { return fileName_; }
  // True for a file in WAL mode, false for one of the rollback journal modes.
  bool Wal() const { return wal_; }
  // The open handle; throws StoreError when the file has been closed.
  sqlite3* Handle() const;
  void Close();

  bool ReadOnly() const { return readOnly_; }

  // Prepares `sql` once and keeps it; `sql` names it in an error.
  CachedStatement Cached(const std::string& sql);
  // Runs a statement that gives no rows.
  void Execute(const std::string& sql);
  // Throws StoreError for result code `rc`, with the engine's message, the file and
  // `context` (a query text, or what was being done).
  [[noreturn]] void Fail(int rc, std::string_view context) const;

  // Changes whenever another connection has committed to the file since it was last read.
  std::int64_t DataVersion();
  // In WAL mode, stops commits from moving the WAL into the file themselves: a commit's
  // checkpoint flushes the disk, and another file's write lock may still be held then.
  // CheckpointIfDue does it instead, once `frames` pages have gathered, without a lock;
  // FramesSinceCheckpoint says how many have.
  void DeferCheckpoints(int frames);
  void CheckpointIfDue();
  int FramesSinceCheckpoint();
  // The pages counted so far are handed to a checkpoint.
  void NoteCheckpointed() { checkpointed_ = walFrames_; }
  // Moves what the WAL holds into the file, as far as readers let it, without waiting
  // for a lock.
  void Checkpoint();
  // Called when a statement finds the file locked by another program, before it waits
  // (up to five seconds) for the lock; once per wait.
  void OnLockWait(std::function<void()> handler) { lockWait_ = std::move(handler); }

 private:
  Connection(sqlite3* db, std::string fileName);
  static std::shared_ptr<Connection> OpenChecked(std::string_view fileName, ConnectionMode mode,
                                                 std::optional<bool> walMode, bool readsTrees);

  static int OnWalCommit(void* self, sqlite3* db, const char* schema, int frames);
  static int OnBusy(void* self, int count);
  // A file read without a lock: throws StoreError(5) once another program has changed it.
  void CheckUnchanged() const;

  sqlite3* db_;
  std::string fileName_;
  bool wal_ = false;
  std::optional<bool> modeKnown_;  // the file's mode, once read or told
  int checkpointFrames_ = 0;       // 0: SQLite's own checkpoints
  int walFrames_ = 0;
  int checkpointed_ = 0;
  std::unordered_map<std::string, std::unique_ptr<Statement>> cache_;
  std::function<void()> lockWait_;
  std::chrono::steady_clock::time_point busySince_;
  bool readOnly_ = false;
  // Read without a lock (WAL mode, no WAL): the file as it was opened.
  std::optional<std::string> unlockedStamp_;
};

// The value of column `column` of the current row of `stmt`.
FieldValue ColumnValue(sqlite3_stmt* stmt, int column);
// Binds `value` to parameter `index` (from 1) of `stmt`; returns the result code.
int BindValue(sqlite3_stmt* stmt, int index, const FieldValue& value);
// `name` quoted as an SQL identifier.
std::string QuotedName(std::string_view name);

}  // namespace quellat::ledger
