#include "ledger/odbc/OdbcSession.h"

#include <unordered_map>

#include "ledger/StoreError.h"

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
  explicit OdbcSession(std::shared_ptr<odbc::Connection> connection) : db_(std::move(connection)) {}

  SqlEngine Engine() const override {
    return db_->engine() == odbc::Engine::PostgreSQL ? SqlEngine::PostgreSQL : SqlEngine::SQLite;
  }
  const std::string& Shown() const override { return db_->Shown(); }

  SqlStatement& Prepared(const std::string& sql) override {
    auto found = statements_.find(sql);
    if (found == statements_.end())
      found = statements_.emplace(sql, std::make_unique<OdbcStatement>(db_->Prepared(sql))).first;
    return *found->second;
  }

  void Execute(const std::string& sql, std::string_view what) override { db_->Execute(sql, what); }

  // SQLite takes its transactions as statements, as the store's writes on the same
  // connection do; a server's follow the driver's autocommit switch.
  void Begin(bool write, std::string_view what) override {
    if (Engine() == SqlEngine::SQLite) {
      db_->Execute(write ? "begin immediate" : "begin", what);
    } else {
      db_->SetAutocommit(false);
    }
    open_ = true;
  }

  void Commit(std::string_view what) override {
    if (Engine() == SqlEngine::SQLite) {
      db_->Execute("commit", what);
    } else {
      db_->EndTransaction(true, what);
      db_->SetAutocommit(true);
    }
    open_ = false;
  }

  void Rollback() noexcept override {
    if (!open_) return;
    open_ = false;
    try {
      if (Engine() == SqlEngine::SQLite) {
        db_->Execute("rollback", "undoing a journal write");
      } else {
        db_->EndTransaction(false, "undoing a journal write");
        db_->SetAutocommit(true);
      }
    } catch (const StoreError&) {
      // The connection is lost: the engine undoes what was not committed.
    }
  }

  std::int64_t LastInsertId(std::string_view what) override {
    odbc::Statement& select = db_->Prepared("select last_insert_rowid()");
    select.Execute(what);
    std::int64_t id = 0;
    while (select.Fetch(what)) id = select.Value(0, what).integer();
    return id;
  }

 private:
  std::shared_ptr<odbc::Connection> db_;
  std::unordered_map<std::string, std::unique_ptr<OdbcStatement>> statements_;
  bool open_ = false;
};

}  // namespace

std::shared_ptr<SqlSession> OdbcSessionOf(std::shared_ptr<odbc::Connection> connection) {
  return std::make_shared<OdbcSession>(std::move(connection));
}

}  // namespace quellat::ledger
