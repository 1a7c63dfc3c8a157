#pragma once

#include <memory>

#include "ledger/LedgerStore.h"

namespace quellat::ledger {

// The two billing files in the working directory, opened shared and writable:
// master2.mdb, then daily.mdb. Throws StoreError naming the file that cannot be used.
std::unique_ptr<LedgerStore> OpenSqliteStore();

}  // namespace quellat::ledger
