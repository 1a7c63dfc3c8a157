#pragma once

#include <chrono>
#include <string>

#include "ledger/Backend.h"

namespace quellat::ledger {

// The billing tables on a database server (PostgreSQL), or in SQLite files, reached
// through ODBC: table ar by `masterConnection`, armonthly by `dailyConnection`, which
// may name the same database; the journal in daily's database, on daily's connection.
// Connection texts are ODBC's, their ${NAME}s expanded from the environment at connect
// time only. Throws StoreError naming the connection, its password masked.
// Connections and statements give up after `timeout`.
Backend OpenOdbcBackend(const std::string& masterConnection, const std::string& dailyConnection,
                        BackendParts parts, std::chrono::seconds timeout = std::chrono::seconds(30));

// Makes or brings up to date the journal's tables in the database `dailyConnection`
// names, and says what it found there.
std::string SetUpOdbcJournal(const std::string& dailyConnection);

}  // namespace quellat::ledger
