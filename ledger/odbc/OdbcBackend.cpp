#include "ledger/odbc/OdbcBackend.h"

#include "ledger/JournalFormat.h"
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
  if (WantsJournal(parts)) {
    backend.journal = OpenDatabaseJournal(OdbcSessionOf(daily), false);
    backend.journalSharesDaily = true;
  }
  return backend;
}

std::string SetUpOdbcJournal(const std::string& dailyConnection) {
  std::shared_ptr<SqlSession> session = OdbcSessionOf(odbc::Connection::Open(dailyConnection, "daily"));
  int before = 0;
  session->Begin(false, "reading the journal's format");
  try {
    before = journal_format::StoredFormat(*session, false);
  } catch (...) {
    session->Rollback();
    throw;
  }
  session->Commit("reading the journal's format");
  OpenDatabaseJournal(session, false);
  const std::string now = "format " + std::to_string(journal_format::kFormat);
  if (before == 0) return "created, of " + now;
  if (before < journal_format::kFormat) return "brought from format " + std::to_string(before) + " to " + now;
  return "already of " + now;
}

}  // namespace quellat::ledger
