#include "ledger/odbc/OdbcBackend.h"

#include <filesystem>

#include "ledger/JournalFormat.h"
#include "ledger/StoreError.h"
#include "ledger/odbc/ConnectionText.h"
#include "ledger/odbc/OdbcSession.h"
#include "ledger/odbc/OdbcStore.h"

namespace quellat::ledger {
namespace {

// The advisory lock that stands for a Quellat run in daily's database: a number of
// Quellat's own ("Quellat" in ASCII), the same in every program that shares the data.
constexpr std::int64_t kRunLockKey = 0x5175656c6c6174;

// A session-level advisory lock: the server holds it for the connection and drops it
// when the connection ends, whether the program closed it or died.
class ServerLock final : public RunLock {
 public:
  explicit ServerLock(std::shared_ptr<odbc::Connection> connection) : connection_(std::move(connection)) {}
  ~ServerLock() override {
    try {
      connection_->Execute("select pg_advisory_unlock(" + std::to_string(kRunLockKey) + ")", "unlocking");
    } catch (const StoreError&) {
      // A connection that is gone has dropped the lock with it.
    }
  }

 private:
  std::shared_ptr<odbc::Connection> connection_;
};

std::unique_ptr<RunLock> TryLockDaily(const std::shared_ptr<odbc::Connection>& daily,
                                      const std::string& dailyConnection) {
  if (daily->engine() == odbc::Engine::SQLite) {
    // SQLite files through their driver: the lock file beside them, as without ODBC.
    const std::filesystem::path database = odbc::AttributeOf(dailyConnection, "Database");
    return TryLockFile((database.parent_path() / kRunLockFile).string(), SharingOf(database.string()));
  }
  odbc::Statement& take = daily->Prepared("select pg_try_advisory_lock(" + std::to_string(kRunLockKey) + ")");
  constexpr std::string_view what = "taking the lock that tells whether a Quellat run is going on";
  take.Execute(what);
  bool taken = false;
  while (take.Fetch(what)) {
    const FieldValue value = take.Value(0, what);
    taken =
        value.kind() == FieldValue::Kind::Integer ? value.integer() != 0 : TextOf(value).value_or("") == "1";
  }
  if (!taken) return nullptr;
  return std::make_unique<ServerLock>(daily);
}

}  // namespace

Backend OpenOdbcBackend(const std::string& masterConnection, const std::string& dailyConnection,
                        BackendParts parts, std::chrono::seconds timeout) {
  Backend backend;
  std::shared_ptr<odbc::Connection> daily = odbc::Connection::Open(dailyConnection, "daily", timeout);
  if (parts == BackendParts::StoreAndJournal) backend.lock = TryLockDaily(daily, dailyConnection);
  std::shared_ptr<odbc::Connection> master;
  if (parts != BackendParts::Journal) master = odbc::Connection::Open(masterConnection, "master2", timeout);
  backend.billing = master ? master->Shown() + ", " + daily->Shown() : daily->Shown();
  if (parts != BackendParts::Journal)
    backend.store = OpenOdbcStore(master, daily, [masterConnection, dailyConnection, timeout] {
      return std::pair<std::shared_ptr<odbc::Connection>, std::shared_ptr<odbc::Connection>>(
          odbc::Connection::Open(masterConnection, "master2", timeout),
          odbc::Connection::Open(dailyConnection, "daily", timeout));
    });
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
