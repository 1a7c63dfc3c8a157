#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ledger/odbc/OdbcConnection.h"
#include "ledger/odbc/TableShape.h"

namespace quellat::ledger::odbc {

// `items` joined by `between`, as SQL lists columns and values.
std::string SqlList(const std::vector<std::string>& items, std::string_view between = ", ");

// What differs between the engines the ODBC store and journal work on, so that they are
// written once: the SQL an engine speaks, how a write begins, ends and waits for another
// program's lock, what its failures mean, the catalog where ODBC's own functions do not
// serve. (The journal's own tables are the journal format's: ledger/JournalFormat.h.) One instance per
// engine, living as long as the program; every method may be called from any thread.
class Dialect {
 public:
  virtual ~Dialect() = default;

  static const Dialect& Of(Engine engine);
  static const Dialect& Of(const Connection& connection) { return Of(connection.engine()); }

  virtual Engine engine() const = 0;

  // ---- Statement texts
  // "?" as a parameter compared with, or written to, a column of `type`.
  virtual std::string Parameter(const std::string& type) const = 0;
  // A query text of the billing layout with its Access functions (fix, left$) in the
  // engine's SQL, as InEngineSql writes them.
  std::string InEngineSql(std::string_view accessSql) const;
  // True where `column` and `value` are equal or both null.
  virtual std::string SameOrBothNull(const std::string& column, const std::string& value) const = 0;
  // What a select within a write ends with so that the rows it reads stay as read until
  // the commit: empty where the write holds the whole file.
  virtual std::string_view ForUpdate() const = 0;
  // The update of `rows` rows of `shape` in one statement: each row's parameters are its
  // identity, then `keyFields`, then `fields` (the values written), and a row is written
  // only while it holds its key, null for null. The row count says how many were written.
  std::string CheckedUpdate(const TableShape& shape, const std::vector<std::string_view>& keyFields,
                            const std::vector<std::string_view>& fields, std::size_t rows) const;

  // ---- Writes
  // True when a write locks whole files (SQLite), false for row locks (a server).
  virtual bool LocksWholeFiles() const = 0;
  // Readies a connection the store reads and writes on, once, when the store opens.
  virtual void PrepareSession(Connection& connection) const = 0;
  // Begins a write on `connection`, taking what lock the engine takes at once; `what`
  // names the step in an error.
  virtual void BeginWrite(Connection& connection, std::string_view what) const = 0;
  // Begins a read that sees one state of the tables until it ends (CommitWrite or
  // AbandonWrite), taking no write lock where the engine would take one for a write.
  virtual void BeginRead(Connection& connection, std::string_view what) const = 0;
  virtual void CommitWrite(Connection& connection, std::string_view what) const = 0;
  // Undoes what the write on `connection` did not commit; `begun` says whether the store
  // began one there. Throws StoreError when the connection fails meanwhile.
  virtual void AbandonWrite(Connection& connection, bool begun) const = 0;
  // Within a write: a statement that waits longer than `wait` for another program's lock
  // fails with a state that LockedByAnother names. Where the driver's own timeout governs
  // (SQLite's Timeout in the connection text), nothing.
  virtual void WaitForLocks(Connection& connection, std::chrono::milliseconds wait) const = 0;
  // What an SQLSTATE of a failed statement within a write means: another program held a
  // lock past the wait; another program changed a row after the write's snapshot.
  virtual bool LockedByAnother(std::string_view state) const = 0;
  virtual bool ChangedMeanwhile(std::string_view state) const = 0;

  // ---- Catalog
  // A query of one parameter, a table's name, giving the columns of its primary key as
  // (name, place in the key from 1), for an engine whose driver's SQLPrimaryKeys does not
  // serve; none where it does.
  virtual std::optional<std::string> PrimaryKeyQuery() const = 0;
  // What stands for the primary key of a table that has none: the column that names each
  // row (SQLite's rowid) and its type; or, where a row has no lasting name of its own,
  // no column and the statement that gives the table a key.
  struct WithoutPrimaryKey {
    std::string column;
    std::string type;
    std::string mending;
  };
  virtual WithoutPrimaryKey TableWithoutPrimaryKey(std::string_view table) const = 0;
  // True when `table` has an index led by `column` (in any case) that covers every row.
  virtual bool HasIndexLedBy(Connection& connection, std::string_view table,
                             std::string_view column) const = 0;
};

}  // namespace quellat::ledger::odbc
