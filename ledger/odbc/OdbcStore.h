#pragma once

#include <memory>

#include "ledger/LedgerStore.h"
#include "ledger/odbc/OdbcConnection.h"

namespace quellat::ledger {

// The billing tables on a database server (PostgreSQL), or in SQLite files, reached
// through ODBC: table ar on `master`, armonthly on `daily`, which may be connections to
// the same database. Throws StoreError naming the connection.
std::unique_ptr<LedgerStore> OpenOdbcStore(std::shared_ptr<odbc::Connection> master,
                                           std::shared_ptr<odbc::Connection> daily);

}  // namespace quellat::ledger
