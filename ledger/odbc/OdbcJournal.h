#pragma once

#include <memory>
#include <string>

#include "ledger/Journal.h"

namespace quellat::ledger {

// The journal in the database `connection` names (ODBC, ${NAME}s expanded at connect
// time), in tables of its own, quellat_runs, quellat_batches, quellat_changes and
// quellat_fields, created when missing. Every method commits before it returns and
// throws StoreError.
std::unique_ptr<Journal> OpenOdbcJournal(const std::string& connection);

}  // namespace quellat::ledger
