/*
 * Adapts an ODBC connection to the SqlSession interface, on a connection that others may share.
 * Statements are prepared by the connection and wrapped once per SQL text. Transactions go through
 * the dialect of the connection's engine, and one flag, set when a Begin succeeds, tells Rollback
 * whether there is anything to undo.
 */
#include "ledger/odbc/OdbcSession.h"

#include <unordered_map>

#include "ledger/StoreError.h"
#include "ledger/odbc/Dialect.h"

namespace quellat::ledger {
namespace {

class OdbcStatement final : public SqlStatement {
 public:
  explicit OdbcStatement(odbc::Statement& statement) : statement_(statement) {}
  void Bind(std::size_t index, const FieldValue& value) override { statement_.Bind(index, value); }
  void BindBlob(std::size_t index, std::string_view bytes) override { statement_.BindBlob(index, bytes); }
  void Execute(std::string_view what) override { statement_.Execute(what); }
  bool Fetch(std::string_view what) override { return statement_.Fetch(what); }
  FieldValue Value(int column, std::string_view what) override { return statement_.Value(column, what); }
  std::int64_t Changes(std::string_view what) override { return statement_.RowCount(what); }

 private:
  odbc::Statement& statement_;
};

class OdbcSession final : public SqlSession {
 public:
  explicit OdbcSession(std::shared_ptr<odbc::Connection> connection)
      : db_(std::move(connection)), dialect_(odbc::Dialect::Of(*db_)) {}

  SqlEngine Engine() const override {
    return db_->engine() == odbc::Engine::PostgreSQL ? SqlEngine::PostgreSQL : SqlEngine::SQLite;
  }
  const std::string& Shown() const override { return db_->Shown(); }

  SqlStatement& Prepared(const std::string& sql) override {
    auto found = statements_.find(sql);
    // The map holds pointers, so a reference handed out earlier stays good when the map grows.
    // Each wrapper refers to the connection's statement, which must live as long as the session.
    if (found == statements_.end())
      found = statements_.emplace(sql, std::make_unique<OdbcStatement>(db_->Prepared(sql))).first;
    return *found->second;
  }

  void Execute(const std::string& sql, std::string_view what) override { db_->Execute(sql, what); }

  // As the store's writes on the same connection begin and end theirs.
  void Begin(bool write, std::string_view what) override {
    if (write)
      dialect_.BeginWrite(*db_, what);
    else
      dialect_.BeginRead(*db_, what);
    open_ = true;
  }

  void Commit(std::string_view what) override {
    // If this throws, open_ stays true, so a Rollback that follows still abandons the transaction.
    dialect_.CommitWrite(*db_, what);
    open_ = false;
  }

  void Rollback() noexcept override {
    if (!open_) return;
    // Cleared before the attempt, so a second Rollback does nothing even when this one fails.
    open_ = false;
    try {
      dialect_.AbandonWrite(*db_, true);
    } catch (const StoreError&) {
      // The connection is lost: the engine undoes what was not committed.
    }
  }

  std::int64_t LastInsertId(std::string_view what) override {
    odbc::Statement& select = db_->Prepared("select last_insert_rowid()");
    select.Execute(what);
    // Stays 0 when no row comes. Fetching goes on until Fetch returns false, so the result is read
    // to its end.
    std::int64_t id = 0;
    while (select.Fetch(what)) id = select.Value(0, what).integer();
    return id;
  }

 private:
  // Declared before dialect_, whose initializer reads *db_.
  std::shared_ptr<odbc::Connection> db_;
  const odbc::Dialect& dialect_;
  std::unordered_map<std::string, std::unique_ptr<OdbcStatement>> statements_;
  bool open_ = false;
};

}  // namespace

std::shared_ptr<SqlSession> OdbcSessionOf(std::shared_ptr<odbc::Connection> connection) {
  return std::make_shared<OdbcSession>(std::move(connection));
}

}  // namespace quellat::ledger
