#include "ledger/odbc/OdbcBackend.h"

#include "ledger/odbc/OdbcJournal.h"
#include "ledger/odbc/OdbcStore.h"

namespace quellat::ledger {

Backend OpenOdbcBackend(const std::string& masterConnection, const std::string& dailyConnection,
                        BackendParts parts) {
  Backend backend;
  std::shared_ptr<odbc::Connection> master;
  if (parts != BackendParts::Journal) master = odbc::Connection::Open(masterConnection, "master2");
  std::shared_ptr<odbc::Connection> daily = odbc::Connection::Open(dailyConnection, "daily");
  if (parts != BackendParts::Journal) backend.store = OpenOdbcStore(master, daily);
  if (parts != BackendParts::Store) {
    backend.journal = OpenOdbcJournal(daily);
    backend.journalSharesDaily = true;
  }
  return backend;
}

}  // namespace quellat::ledger
