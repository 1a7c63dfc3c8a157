#include "ledger/odbc/OdbcBackend.h"

#include "ledger/odbc/OdbcSession.h"
#include "ledger/odbc/OdbcStore.h"

namespace quellat::ledger {

Backend OpenOdbcBackend(const std::string& masterConnection, const std::string& dailyConnection,
                        BackendParts parts) {
  Backend backend;
  std::shared_ptr<odbc::Connection> master;
  if (parts != BackendParts::Journal) master = odbc::Connection::Open(masterConnection, "master2");
  std::shared_ptr<odbc::Connection> daily = odbc::Connection::Open(dailyConnection, "daily");
  backend.billing = master ? master->Shown() + ", " + daily->Shown() : daily->Shown();
  if (parts != BackendParts::Journal) backend.store = OpenOdbcStore(master, daily);
  if (parts != BackendParts::Store) {
    backend.journal = OpenDatabaseJournal(OdbcSessionOf(daily), false);
    backend.journalSharesDaily = true;
  }
  return backend;
}

}  // namespace quellat::ledger
