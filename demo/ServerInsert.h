#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ledger/FieldValue.h"

namespace quellat::ledger::odbc {
class Connection;
}

namespace quellat::demo {

// A column of a table on the server, its type in the engine's own SQL.
struct ServerColumn {
  std::string name;
  std::string type;
};

// Inserts rows into an existing table of `connection`, a chunk of rows a statement, each
// chunk within what the engine's ODBC driver takes of one statement: on PostgreSQL a
// chunk's rows go as the text of one array of the table's row type, which the statement
// expands with unnest; on SQLite as many rows as fit its parameter limit go in one
// multi-row values list. `columns` are all of the table's, in its order. Rows are stored
// in the order added; a value arrives in the column's type as a bound parameter cast to it
// would. Runs in the caller's transaction, if any; every failure throws StoreError naming
// the table.
class ServerInsert {
 public:
  static std::unique_ptr<ServerInsert> For(ledger::odbc::Connection& connection, std::string table,
                                           std::vector<ServerColumn> columns);
  virtual ~ServerInsert() = default;

  // One row, a value for each column in order. It may be sent at once or with later rows.
  virtual void Add(const std::vector<ledger::FieldValue>& row) = 0;
  // Sends the rows added and not yet sent; the insert may be used on afterwards.
  virtual void Finish() = 0;
};

}  // namespace quellat::demo
