/*
 * Runs SQL on one open SQLite connection through the SqlSession interface. The session keeps one
 * prepared statement per SQL text and hands the same object out again, so its bindings and read
 * position are shared by whoever asks for that text. A caller binds, calls Execute, then calls
 * Fetch until it gives false, reading values after each true. Execute already makes the first
 * step, and Fetch hands that result out before stepping further. SQLite's error codes go through
 * the session's Fail, which throws a StoreError.
 */
#include "ledger/sqlite/SqliteSession.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <optional>
#include <unordered_map>
#include <utility>

#include "ledger/StoreError.h"
#include "ledger/sqlite/Connection.h"
#include "ledger/sqlite/FileChecks.h"

namespace quellat::ledger {
namespace {

class SqliteSession;

class SqliteStatement final : public SqlStatement {
 public:
  SqliteStatement(SqliteSession& session, sqlite3_stmt* stmt) : session_(session), stmt_(stmt) {}
  ~SqliteStatement() override { sqlite3_finalize(stmt_); }
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  void Bind(std::size_t index, const FieldValue& value) override;
  void BindBlob(std::size_t index, std::string_view bytes) override;
  void Execute(std::string_view what) override;
  bool Fetch(std::string_view what) override;
  FieldValue Value(int column, std::string_view) override { return ColumnValue(stmt_, column); }
  std::int64_t Changes(std::string_view what) override;

 private:
  SqliteSession& session_;
  sqlite3_stmt* stmt_;
  int pending_ = SQLITE_DONE;  // the first step's result, until Fetch takes it
  // True from a successful Execute until the first Fetch or a new binding: pending_ then holds a
  // result not yet handed out.
  bool first_ = false;
};

class SqliteSession final : public SqlSession {
 public:
  SqliteSession(sqlite3* db, std::string fileName)
      : db_(db), fileName_(std::move(fileName)), shown_("\"" + fileName_ + "\"") {
    struct stat status {};
    // If stat fails, opened_ stays empty and CheckStillThere lets every write pass.
    if (stat(fileName_.c_str(), &status) == 0) opened_ = {status.st_dev, status.st_ino};
  }
  ~SqliteSession() override {
    // Members are destroyed only after this body, so the statements are finalized here:
    // sqlite3_close_v2 would otherwise keep the connection open until the last of them went.
    statements_.clear();
    sqlite3_close_v2(db_);
  }

  SqlEngine Engine() const override { return SqlEngine::SQLite; }
  const std::string& Shown() const override { return shown_; }

  SqlStatement& Prepared(const std::string& sql) override {
    auto found = statements_.find(sql);
    if (found == statements_.end()) {
      sqlite3_stmt* stmt = nullptr;
      const int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                        SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
      if (rc != SQLITE_OK) Fail(rc, "preparing " + sql);
      found = statements_.emplace(sql, std::make_unique<SqliteStatement>(*this, stmt)).first;
    }
    // The map holds pointers, so this reference stays valid when later texts make it grow.
    return *found->second;
  }

  void Execute(const std::string& sql, std::string_view what) override {
    SqlStatement& statement = Prepared(sql);
    statement.Execute(what);
    // Fetch runs even where no row is expected, because the call that finds the end also resets
    // the statement.
    while (statement.Fetch(what)) {
    }
  }

  void Begin(bool write, std::string_view what) override {
    // Checked before the transaction opens, so a throw here leaves nothing to roll back.
    if (write) CheckStillThere(what);
    Execute(write ? "begin immediate" : "begin", what);
  }
  void Commit(std::string_view what) override { Execute("commit", what); }
  void Rollback() noexcept override {
    // Autocommit is off only within a transaction, so this does nothing if SQLite has already
    // rolled back by itself.
    if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "rollback", nullptr, nullptr, nullptr);
  }
  std::int64_t LastInsertId(std::string_view) override { return sqlite3_last_insert_rowid(db_); }

  sqlite3* Handle() const { return db_; }

  // SQLite goes on writing into a file that was removed or replaced under its name, and
  // everything written there would be lost with it: a write finds that out first.
  void CheckStillThere(std::string_view what) const {
    struct stat status {};
    if (!opened_ || (stat(fileName_.c_str(), &status) == 0 && status.st_dev == opened_->first &&
                     status.st_ino == opened_->second))
      return;
    throw StoreError(SQLITE_CANTOPEN,
                     shown_ +
                         " was removed or replaced since Quellat opened it: what it journals "
                         "now would be lost, so nothing more is written (" +
                         std::string(what) + ")");
  }

  [[noreturn]] void Fail(int rc, std::string_view what) const {
    // The low byte is the primary code: 2067, a unique constraint, gives 19, SQLITE_CONSTRAINT.
    // The connection's extended code is used only if it shares that byte.
    const int number = rc & 0xff;
    int code = rc;
    if ((sqlite3_extended_errcode(db_) & 0xff) == number) code = sqlite3_extended_errcode(db_);
    throw StoreError(
        number, DescribeFailure(code, fileName_, sqlite3_errmsg(db_), InspectSurroundings(fileName_)) + ": " +
                    std::string(what));
  }

 private:
  sqlite3* db_;
  std::string fileName_;
  std::string shown_;
  std::unordered_map<std::string, std::unique_ptr<SqliteStatement>> statements_;
  std::optional<std::pair<dev_t, ino_t>> opened_;  // the file as it was opened
};

void SqliteStatement::Bind(std::size_t index, const FieldValue& value) {
  // SQLite refuses to bind to a statement that was stepped and not reset. Unread rows are dropped;
  // other parameters keep their values.
  if (first_ || pending_ == SQLITE_ROW) sqlite3_reset(stmt_);
  first_ = false;
  pending_ = SQLITE_DONE;
  // Callers count parameters from 0, SQLite from 1.
  const int rc = BindValue(stmt_, static_cast<int>(index + 1), value);
  if (rc != SQLITE_OK) session_.Fail(rc, "binding a value");
}

void SqliteStatement::BindBlob(std::size_t index, std::string_view bytes) {
  if (first_ || pending_ == SQLITE_ROW) sqlite3_reset(stmt_);
  first_ = false;
  pending_ = SQLITE_DONE;
  // zeroblob, not a null pointer, so that an empty list is an empty blob, not a null.
  const int rc = bytes.empty() ? sqlite3_bind_zeroblob(stmt_, static_cast<int>(index + 1), 0)
                               : sqlite3_bind_blob(stmt_, static_cast<int>(index + 1), bytes.data(),
                                                   static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) session_.Fail(rc, "binding a value");
}

void SqliteStatement::Execute(std::string_view what) {
  // A reset keeps the bindings, so a repeated Execute reuses the earlier values.
  sqlite3_reset(stmt_);
  pending_ = sqlite3_step(stmt_);
  if (pending_ != SQLITE_ROW && pending_ != SQLITE_DONE) {
    const int rc = pending_;
    pending_ = SQLITE_DONE;
    sqlite3_reset(stmt_);
    session_.Fail(rc, what);
  }
  first_ = true;
}

// With two rows, Execute steps to the first, the first Fetch returns it without stepping, the
// second steps to the next, and the third finds the end and resets.
bool SqliteStatement::Fetch(std::string_view what) {
  if (first_) {
    first_ = false;
    if (pending_ == SQLITE_ROW) return true;
    sqlite3_reset(stmt_);  // ends the read, so that no statement keeps the file open
    return false;
  }
  // Stepping again after the end would run the statement anew from its start.
  if (pending_ != SQLITE_ROW) return false;
  pending_ = sqlite3_step(stmt_);
  if (pending_ == SQLITE_ROW) return true;
  const int rc = pending_;
  pending_ = SQLITE_DONE;
  sqlite3_reset(stmt_);
  if (rc != SQLITE_DONE) session_.Fail(rc, what);
  return false;
}

// SQLite keeps this count per connection, not per statement: read it before another insert, update
// or delete runs.
std::int64_t SqliteStatement::Changes(std::string_view) { return sqlite3_changes(session_.Handle()); }

}  // namespace

std::shared_ptr<SqlSession> SqliteSessionOf(sqlite3* db, std::string fileName) {
  return std::make_shared<SqliteSession>(db, std::move(fileName));
}

}  // namespace quellat::ledger
