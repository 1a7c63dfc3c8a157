#pragma once

#include <memory>

#include "ledger/SqlSession.h"
#include "ledger/odbc/OdbcConnection.h"

namespace quellat::ledger {

// The SqlSession of an ODBC connection, which it shares (the journal shares daily's with
// the store, so that its own commits never read as another program's change).
std::shared_ptr<SqlSession> OdbcSessionOf(std::shared_ptr<odbc::Connection> connection);

}  // namespace quellat::ledger
