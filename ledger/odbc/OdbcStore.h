#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "ledger/LedgerStore.h"
#include "ledger/odbc/OdbcConnection.h"

namespace quellat::ledger {

// Connections again to the databases of master2 and daily, for a reader of its own.
using ConnectAgain =
    std::function<std::pair<std::shared_ptr<odbc::Connection>, std::shared_ptr<odbc::Connection>>()>;

// The billing tables on a database server (PostgreSQL), or in SQLite files, reached
// through ODBC: table ar on `master`, armonthly on `daily`, which may be connections to
// the same database. With `connectAgain`, a server's store opens readers on connections
// of their own. Throws StoreError naming the connection.
std::unique_ptr<LedgerStore> OpenOdbcStore(std::shared_ptr<odbc::Connection> master,
                                           std::shared_ptr<odbc::Connection> daily,
                                           ConnectAgain connectAgain = {});

}  // namespace quellat::ledger
