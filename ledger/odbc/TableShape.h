#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ledger/odbc/OdbcConnection.h"

namespace quellat::ledger::odbc {

// How the store reaches the rows of one table on a server: the columns that identify a
// row, and the engine's type of each column it names, for the casts of its parameters.
struct TableShape {
  std::string name;                   // quoted
  std::vector<std::string> identity;  // quoted: the primary key, or SQLite's _rowid_
  std::vector<std::string> identityTypes;
  // Of each field asked for, in that order: its quoted name and type as the driver names
  // it ("numeric" on PostgreSQL, "numeric(19,4)" as declared on SQLite).
  std::vector<std::string> fields;
  std::vector<std::string> types;
  std::vector<bool> wholeNumbers;  // an integer type: a number with a fraction is in no row

  // The quoted field and its type by the name asked for; throws when it was not asked for.
  const std::string& Field(std::string_view name) const;
  const std::string& TypeOf(std::string_view name) const;
  bool HoldsOnlyWholeNumbers(std::string_view name) const;

  std::vector<std::string_view> asked;
};

// The shape of `table` with `fields`, from the driver's catalog. A row is identified by the
// table's primary key; a table without one is identified by what the Dialect says (SQLite's
// rowid), or refused with the statement that gives it a key (PostgreSQL, where no other
// column stays with a row when it is written). Throws StoreError(1) naming the table or
// field that is missing.
TableShape ReadTableShape(Connection& connection, std::string_view table,
                          const std::vector<std::string_view>& fields);

}  // namespace quellat::ledger::odbc
