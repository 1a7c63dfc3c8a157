#include "ledger/backend/OpenBackend.h"

#include <filesystem>

#include "ledger/odbc/OdbcBackend.h"
#include "ledger/sqlite/JournalFile.h"
#include "ledger/sqlite/SqliteStore.h"

namespace quellat::ledger {

Backend OpenBackend(const StoreChoice& choice, BackendParts parts) {
  if (choice.OnServer()) return OpenOdbcBackend(*choice.master, *choice.daily, parts);
  Backend backend;
  std::error_code error;
  backend.billing = std::filesystem::current_path(error).string();
  if (parts != BackendParts::Journal) backend.store = OpenSqliteStore();
  if (parts != BackendParts::Store) backend.journal = OpenJournalFile();
  return backend;
}

BackendOpener BackendOf(const StoreChoice& choice) {
  return [choice](BackendParts parts) { return OpenBackend(choice, parts); };
}

bool JournalExists(const StoreChoice& choice) { return choice.OnServer() || JournalFileExists(); }

}  // namespace quellat::ledger
