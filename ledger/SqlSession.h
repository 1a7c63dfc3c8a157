#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ledger/FieldValue.h"

// A database as the journal speaks to it: prepared statements with typed parameters and
// explicit transactions. The SQLite journal file and a database reached through ODBC
// each give one, so that the journal is written once for both.
namespace quellat::ledger {

// The engines whose SQL the journal writes; they differ in types, casts and generated ids.
enum class SqlEngine { SQLite, PostgreSQL };

// One prepared statement, owned by its session. Parameters are given by position from 0
// and kept until the next Execute; a row's values are read by column from 0 after Fetch.
// Every method throws StoreError naming the database and `what`.
class SqlStatement {
 public:
  virtual ~SqlStatement() = default;
  virtual void Bind(std::size_t index, const FieldValue& value) = 0;
  virtual void BindBlob(std::size_t index, std::string_view bytes) = 0;
  // Runs the statement from the start; a result left open by the last run is closed first.
  virtual void Execute(std::string_view what) = 0;
  // Steps to the next row: false at the end, and the result is closed then.
  virtual bool Fetch(std::string_view what) = 0;
  // A stored value as FieldValue gives it; a blob's bytes as Text.
  virtual FieldValue Value(int column, std::string_view what) = 0;
  // The rows the last Execute of an insert, update or delete changed.
  virtual std::int64_t Changes(std::string_view what) = 0;
};

class SqlSession {
 public:
  virtual ~SqlSession() = default;
  virtual SqlEngine Engine() const = 0;
  // The database as a message names it: "\"quellat-journal.db\"", or the connection.
  virtual const std::string& Shown() const = 0;

  // `sql` prepared once and kept; valid while the session lives.
  virtual SqlStatement& Prepared(const std::string& sql) = 0;
  // Runs a statement of no parameters whose rows, if any, are not wanted.
  virtual void Execute(const std::string& sql, std::string_view what) = 0;
  // A transaction: `write` takes the write lock at once, so that waiting for another
  // writer is the lock timeout's and never a deadlock. Rollback never throws.
  virtual void Begin(bool write, std::string_view what) = 0;
  virtual void Commit(std::string_view what) = 0;
  virtual void Rollback() noexcept = 0;
  // The id the last insert on this session generated for an integer primary key that
  // SQLite names by its rowid; PostgreSQL's inserts give theirs by "returning id".
  virtual std::int64_t LastInsertId(std::string_view what) = 0;
};

// `?` as a parameter of `type`: cast(? as TYPE) on PostgreSQL, where an untyped parameter
// would compare as text; plain on SQLite, which compares by value.
std::string ParameterOf(SqlEngine engine, std::string_view type);

}  // namespace quellat::ledger
