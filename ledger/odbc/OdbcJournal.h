#pragma once

#include <memory>

#include "ledger/Journal.h"
#include "ledger/odbc/OdbcConnection.h"

namespace quellat::ledger {

// The journal in the database of `connection`, in tables of its own, quellat_runs,
// quellat_batches, quellat_changes and quellat_fields, created when missing. Every
// method commits before it returns and throws StoreError.
std::unique_ptr<Journal> OpenOdbcJournal(std::shared_ptr<odbc::Connection> connection);

}  // namespace quellat::ledger
