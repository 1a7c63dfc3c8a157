#pragma once

#include <memory>
#include <string>

#include "ledger/LedgerStore.h"

namespace quellat::ledger {

// The billing tables on a database server (PostgreSQL), or in SQLite files, reached
// through ODBC: table ar by `masterConnection`, armonthly by `dailyConnection`, which
// may name the same database. Connection texts are ODBC's, their ${NAME}s expanded from
// the environment at connect time only. Throws StoreError naming the connection, its
// password masked.
std::unique_ptr<LedgerStore> OpenOdbcStore(const std::string& masterConnection,
                                           const std::string& dailyConnection);

}  // namespace quellat::ledger
