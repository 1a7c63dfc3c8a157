#pragma once

#include <memory>

#include "ledger/LedgerStore.h"
#include "ledger/sqlite/Connection.h"

namespace quellat::ledger {

// The two billing files in the working directory, opened shared and writable, or
// read-only for a preview (ConnectionMode): master2.mdb, then daily.mdb. Throws StoreError
// naming the file that cannot be used. A read-only store refuses every write.
std::unique_ptr<LedgerStore> OpenSqliteStore(ConnectionMode mode = ConnectionMode::ReadWrite);

}  // namespace quellat::ledger
