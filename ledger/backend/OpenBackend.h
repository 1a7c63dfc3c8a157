#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ledger/Backend.h"
#include "ledger/BillingRows.h"
#include "ledger/StoreChoice.h"

namespace quellat::ledger {

// Refuses, before any driver is loaded, a choice whose connection texts are not handed to
// the driver manager: a Driver= that is no registered driver (a library file above all), a
// key Quellat does not pass, a key given twice. Throws StoreError(21) naming the
// connection and the key or driver.
void CheckStoreChoice(const StoreChoice& choice);

// The backend `choice` names: the SQLite files master2.mdb and daily.mdb in the working
// directory with the journal file quellat-journal.db beside them; or the tables through
// ODBC, with the journal's own tables in daily's database. Throws StoreError.
Backend OpenBackend(const StoreChoice& choice, BackendParts parts);
// The same, as the opener a run is given.
BackendOpener BackendOf(const StoreChoice& choice);

// False only for the SQLite files without a journal file, so that a program that only
// looks creates nothing; on a server the journal's tables are made when first opened.
bool JournalExists(const StoreChoice& choice);

// On a server: makes the journal's tables in daily's database, or brings them to this
// format, once, as a login that may create tables there; after it the billing login needs
// only the rights ServerGrants names. Gives what it found ("created", "brought from format
// 1 to format 2", "already of format 2"). Throws StoreError.
std::string SetUpServerJournal(const StoreChoice& choice);

// The statements that give `login` what a run, its undo, mending and the history need on
// a server set up so: reading and writing ar and armonthly, and the journal's rows.
// `master` and `daily` say for which database each statement is.
struct Grant {
  BillingFile database;
  std::string sql;
};
std::vector<Grant> ServerGrants(std::string_view login);

}  // namespace quellat::ledger
