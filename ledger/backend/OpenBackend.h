#pragma once

#include "ledger/Backend.h"
#include "ledger/StoreChoice.h"

namespace quellat::ledger {

// The backend `choice` names: the SQLite files master2.mdb and daily.mdb in the working
// directory with the journal file quellat-journal.db beside them; or the tables through
// ODBC, with the journal's own tables in daily's database. Throws StoreError.
Backend OpenBackend(const StoreChoice& choice, BackendParts parts);
// The same, as the opener a run is given.
BackendOpener BackendOf(const StoreChoice& choice);

// False only for the SQLite files without a journal file, so that a program that only
// looks creates nothing; on a server the journal's tables are made when first opened.
bool JournalExists(const StoreChoice& choice);

}  // namespace quellat::ledger
