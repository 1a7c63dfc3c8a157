/*
 * Selects the billing storage from the settings: with a master connection everything goes to the
 * ODBC side, otherwise the local files are opened part by part as the caller asks. The journal
 * helpers follow the same test, so all of them agree on where the journal is.
 */
#include "ledger/backend/OpenBackend.h"

#include <filesystem>

#include "ledger/JournalFormat.h"
#include "ledger/StoreError.h"
#include "ledger/odbc/OdbcBackend.h"
#include "ledger/odbc/OdbcConnection.h"
#include "ledger/sqlite/JournalFile.h"
#include "ledger/sqlite/SqliteStore.h"

namespace quellat::ledger {

void CheckStoreChoice(const StoreChoice& choice) {
  if (choice.master) odbc::CheckConnectionSetting(*choice.master, "master2");
  if (choice.daily) odbc::CheckConnectionSetting(*choice.daily, "daily");
}

Backend OpenBackend(const StoreChoice& choice, BackendParts parts) {
  // The daily text is dereferenced unchecked, so a choice must hold both connections or neither.
  if (choice.OnServer()) return OpenOdbcBackend(*choice.master, *choice.daily, parts, choice.serverTimeout);
  Backend backend;
  std::error_code error;
  // With the error argument a failed lookup leaves the path empty instead of throwing.
  backend.billing = std::filesystem::current_path(error).string();
  const JournalFileSettings settings = JournalSettingsOfBillingFiles();
  // The run lock is tried before either part is opened, and only when both store and journal are
  // wanted.
  if (parts == BackendParts::StoreAndJournal)
    backend.lock = TryLockFile(std::string(kRunLockFile), settings.sharing);
  if (WantsStore(parts))
    backend.store = OpenSqliteStore(parts == BackendParts::StoreReadOnly ? ConnectionMode::ReadOnly
                                                                         : ConnectionMode::ReadWrite);
  if (WantsJournal(parts)) backend.journal = OpenJournalFile(std::string(kJournalFile), settings);
  return backend;
}

BackendOpener BackendOf(const StoreChoice& choice) {
  // Captures a copy, so the opener can outlive the choice it was made from.
  return [choice](BackendParts parts) { return OpenBackend(choice, parts); };
}

bool JournalExists(const StoreChoice& choice) { return choice.OnServer() || JournalFileExists(); }

std::string SetUpServerJournal(const StoreChoice& choice) {
  if (!choice.OnServer())
    throw StoreError(kMisuse,
                     "the journal's tables are set up on a server; beside the files the journal is " +
                         std::string(kJournalFile) + ", made by the first run");
  return SetUpOdbcJournal(*choice.daily);
}

std::vector<Grant> ServerGrants(std::string_view login) {
  std::string quoted = "\"";
  // Doubles each quote so the login stays one quoted identifier: a"b becomes "a""b".
  for (char c : login) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  quoted += "\"";
  std::string journal;
  for (std::string_view table : journal_format::kTables)
    journal += (journal.empty() ? "" : ", ") + std::string(table);
  return {
      {BillingFile::Master, "grant select, update on ar to " + quoted},
      {BillingFile::Daily, "grant select, update on armonthly to " + quoted},
      {BillingFile::Daily, "grant select, insert, update, delete on " + journal + " to " + quoted},
  };
}

}  // namespace quellat::ledger
