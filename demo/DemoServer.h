#pragma once

#include <string>

#include "demo/DemoData.h"

namespace quellat::demo {

// Writes the demo layout into the databases that `masterConnection` (table ar) and
// `dailyConnection` (table armonthly, with the index armonthly_member_date) name, ODBC
// connection texts that may name the same database: the very rows MakeDemoData writes
// into the files for the same size and seed, in the same order, each table with its id
// as primary key, amounts as numeric(19,4). The rows go in chunks that each fit one
// statement of the engine's ODBC driver (ServerInsert), each table in one transaction.
// Throws DemoError, writing nothing, when a size is out of range or either table exists
// already; a failure while writing leaves neither table behind.
DemoCounts MakeDemoDataOnServer(const std::string& masterConnection, const std::string& dailyConnection,
                                const DemoSize& size);

}  // namespace quellat::demo
