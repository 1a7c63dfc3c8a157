#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ledger/FieldValue.h"
#include "ledger/odbc/AnswerWatch.h"

// The ODBC store's plumbing: owners of the driver manager's environment, connection and
// statement handles, and the values they carry. sql.h stays in the .cpp: a handle is a
// plain pointer here.
namespace quellat::ledger::odbc {

// The engines whose SQL the store speaks, told by the driver's SQL_DBMS_NAME.
enum class Engine { PostgreSQL, SQLite };

class Connection;

// One prepared statement. Parameters are given by position from 0, kept until the next
// Execute and bound then; a row's values are read by column from 0 after Fetch. A
// statement made with an empty text is prepared for nothing: it runs the catalog
// functions.
class Statement {
 public:
  Statement(Connection& connection, std::string sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  const std::string& Sql() const { return sql_; }
  // A value, or a blob's bytes, for parameter `index`. On PostgreSQL a number goes as the
  // text of its shortest digits, so that the statement's cast gives it exactly in the
  // column's type; a statement there casts every parameter.
  void Bind(std::size_t index, const FieldValue& value);
  void BindBlob(std::size_t index, std::string_view bytes);
  void BindAll(std::size_t first, const std::vector<FieldValue>& values);
  // Runs the statement; a result set left open by the last run is closed first.
  void Execute(std::string_view what);
  // Steps to the next row: false at the end, and the result set is closed then.
  bool Fetch(std::string_view what);
  int Columns();
  // The value of `column` in the current row, as FieldValue gives a stored value: whole
  // numbers as Integer, floating ones as Real, exact numerics (numeric(19,4)) as the
  // amount their text says, texts as Text; a blob's bytes as Text.
  FieldValue Value(int column, std::string_view what);
  std::int64_t RowCount(std::string_view what);
  // Ends the result set early, so that nothing is kept open on the server.
  void Close() noexcept;

  // ODBC's catalog functions in place of the statement's text, for the table named
  // exactly `table` (not a search pattern) that the connection sees without a schema
  // named; their rows are then fetched as a query's, in the columns ODBC gives them (by
  // Value's count from 0): SQLColumns 3 COLUMN_NAME, 5 TYPE_NAME, 16 ORDINAL_POSITION;
  // SQLPrimaryKeys 3 COLUMN_NAME, 4 KEY_SEQ.
  void CatalogColumns(std::string_view table, std::string_view what);
  void CatalogPrimaryKeys(std::string_view table, std::string_view what);
  // SQLTables: 2 TABLE_NAME, 3 TABLE_TYPE ("TABLE", "VIEW", ...).
  void CatalogTables(std::string_view table, std::string_view what);

 private:
  enum class ColumnKind { Integer, Real, Exact, Text, Binary };
  struct Parameter {
    enum class Kind { Null, Integer, Real, Text, Blob } kind = Kind::Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string text;
    long long indicator = 0;  // SQLLEN
  };
  void Describe(std::string_view what);
  void Catalog(std::string_view what, const std::function<short(void* stmt)>& call);
  std::string Data(int column, short cType, std::string_view what, bool* isNull);

  Connection& connection_;
  std::string sql_;
  void* stmt_ = nullptr;
  std::vector<Parameter> parameters_;
  std::vector<ColumnKind> columns_;
  bool described_ = false;
  bool open_ = false;
};

class Connection {
 public:
  // Connects by `connectionText`, its ${NAME}s expanded only for the driver. `role` names
  // the connection in every error ("master2", "daily", "the journal"), with the text
  // masked. Throws StoreError(14) when the server cannot be reached or refuses, and
  // StoreError(1) for an engine the store does not speak.
  // Connecting and every statement on PostgreSQL give up after `timeout` (StoreError 14
  // or 5, naming the connection).
  static std::unique_ptr<Connection> Open(std::string_view connectionText, std::string_view role,
                                          std::chrono::seconds timeout = std::chrono::seconds(30));
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Engine engine() const { return engine_; }
  // The connection as a message names it: role and masked text.
  const std::string& Shown() const { return shown_; }

  // `sql` prepared once and kept; valid while the connection lives.
  Statement& Prepared(const std::string& sql);
  // Runs a statement of no parameters and no rows.
  void Execute(const std::string& sql, std::string_view what);
  // Off: statements join a transaction that EndTransaction ends; on: each commits alone.
  void SetAutocommit(bool on);
  bool Autocommit() const { return autocommit_; }
  void EndTransaction(bool commit, std::string_view what);

  // The SQLSTATE of the last failure this connection threw; empty before any.
  const std::string& LastState() const { return lastState_; }
  void ForgetState() { lastState_.clear(); }
  // Throws StoreError for the failed call on `handle` (of ODBC handle type `type`): a
  // number for its SQLSTATE, the driver's state and message, the connection, and `what`.
  [[noreturn]] void Fail(short type, void* handle, std::string_view what);

  void* Handle() const { return dbc_; }
  // Gives statement handle `stmt` the connection's timeout.
  void LimitWait(void* stmt) const;
  // While it lives, a call that waits for the server past the timeout is cut off: the
  // connection's sockets are shut down and the call fails (a server's connection only).
  AnswerWatch Watch();

 private:
  Connection() = default;

  void* env_ = nullptr;
  void* dbc_ = nullptr;
  Engine engine_ = Engine::PostgreSQL;
  std::string shown_;
  bool autocommit_ = true;
  std::chrono::seconds timeout_{30};
  std::vector<int> sockets_;             // the connection's own, to a server
  std::atomic<bool> answerLate_{false};  // a watch cut it off
  std::string lastState_;
  std::unordered_map<std::string, std::unique_ptr<Statement>> prepared_;
};

// True when `driver` is a driver's name registered with the driver manager.
bool IsRegisteredDriver(std::string_view driver);
// Refuses a connection text that is not handed to the driver manager (CheckConnectionText
// against the registered drivers): StoreError(21) naming `role`. Loads no driver.
void CheckConnectionSetting(std::string_view connectionText, std::string_view role);

// "?" as a parameter of the column's type, as the connection's Dialect writes it:
// cast(? as TYPE) on PostgreSQL, where an untyped parameter would compare as text; plain
// on SQLite, which compares by value.
std::string Parameter(const Connection& connection, const std::string& type);

// `name` quoted as an identifier of SQL.
std::string QuotedIdentifier(std::string_view name);
// A failure's number in StoreError for an SQLSTATE: 14 cannot connect, 5 a lock or a
// conflicting write, 8 not allowed to write, 1 a query refused, 20 a value refused,
// 18 a number out of range, 13 the disk full, 11 damaged data; 1 for any other.
int NumberOfState(std::string_view state);

}  // namespace quellat::ledger::odbc
