#include "ledger/sqlite/JournalFile.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <string>

#include "ledger/RecordLayouts.h"
#include "ledger/StoreError.h"
#include "ledger/sqlite/FileChecks.h"
#include "ledger/sqlite/SqliteSession.h"

namespace quellat::ledger {
namespace {

namespace fs = std::filesystem;

// As long as the billing files wait for another program's write.
constexpr int kBusyTimeoutMs = 5000;

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

JournalFileSettings JournalSettingsOfBillingFiles() {
  JournalFileSettings settings;
  settings.sharing = SharingOf(std::string(kDailyFile));
  // A folder without daily.mdb fails on opening it; its journal keeps the mode it has.
  settings.wal = !settings.sharing || InspectSurroundings(std::string(kDailyFile)).walMode;
  return settings;
}

std::unique_ptr<Journal> OpenJournalFile(const std::string& fileName, const JournalFileSettings& settings) {
  // SQLite takes any file for a database until it reads it, and may create its "-wal"
  // and "-shm" files first: a file of that name that is no database is refused before.
  // An empty file is a journal created and never written, by a program killed at once.
  std::error_code error;
  const fs::file_status status = fs::status(fileName, error);
  if (status.type() != fs::file_type::not_found &&
      !(fs::is_regular_file(status) && fs::file_size(fileName, error) == 0 && !error))
    CheckIsSqliteFile(fileName);
  // Made here rather than by SQLite, so that it takes daily.mdb's mode and group, and
  // never through a link planted in its name; SQLite's own files beside it follow it.
  if (fs::symlink_status(fileName, error).type() == fs::file_type::not_found) {
    const int fd = OpenShared(fileName, settings.sharing, true);
    if (fd < 0 && errno != EEXIST)
      throw StoreError(kCannotOpen, Quoted(fileName) + " cannot be created: " + std::strerror(errno));
    if (fd >= 0) close(fd);
  } else if (fs::is_symlink(fs::symlink_status(fileName, error))) {
    throw StoreError(kCannotOpen, Quoted(fileName) + " is a link; the journal is a file of its own");
  }

  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(
      fileName.c_str(), &db,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (rc != SQLITE_OK) {
    // The handle only carries the message.
    const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    sqlite3_close_v2(db);
    throw StoreError(rc & 0xff, DescribeFailure(code, fileName, message, InspectSurroundings(fileName)) +
                                    ": opening the journal");
  }
  std::shared_ptr<SqlSession> session = SqliteSessionOf(db, fileName);
  if (sqlite3_db_readonly(db, "main") == 1)
    throw StoreError(SQLITE_READONLY, Quoted(fileName) + " is read-only; Quellat must write its journal");
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // In WAL mode synchronous=NORMAL keeps every commit safe from a killed program without
  // a flush per commit, which a first run's thousands of batches would wait for.
  session->Execute(settings.wal ? "pragma journal_mode = wal" : "pragma journal_mode = delete",
                   "setting the journal mode");
  if (settings.wal) session->Execute("pragma synchronous = normal", "setting synchronous");
  // A first run journals hundreds of megabytes; each move of the WAL into the file
  // flushes the disk, so it is done every 40 MiB rather than every 4.
  session->Execute("pragma wal_autocheckpoint = 10000", "setting the checkpoint interval");
  session->Execute("pragma foreign_keys = on", "setting foreign keys");
  return OpenDatabaseJournal(std::move(session), true);
}

bool JournalFileExists(const std::string& fileName) {
  // Anything of that name counts, so that a folder or an unreadable file in its place is
  // said when the journal is opened rather than taken for no journal.
  std::error_code error;
  return fs::symlink_status(fileName, error).type() != fs::file_type::not_found;
}

}  // namespace quellat::ledger
