#include "ledger/sqlite/Connection.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <thread>

#include "ledger/RecordLayouts.h"
#include "ledger/StoreError.h"
#include "ledger/sqlite/FileChecks.h"
#include "ledger/sqlite/SqlFunctions.h"

namespace quellat::ledger {
namespace {

// Long enough for the billing system to finish a write; beyond it the file is locked.
constexpr std::chrono::milliseconds kBusyTimeout{5000};
// The pause between tries while a file is locked. SQLite's own busy handler sleeps longer
// and longer (up to 100 ms), and then misses the few milliseconds another program that
// writes often leaves between its writes: a run waiting for its write lock would wait for
// a gap as long as its sleep.
constexpr std::chrono::milliseconds kBusyPause{1};

// Page caches. Neighbouring members' ledger entries share pages, and the pages a group of
// members changes must all stay in the cache until the group is committed, or they are
// written out twice: the ledger gets 8 MiB. The member file is read and written one row
// per member, in order, so each page is used once: a small cache keeps the program's
// size the same for any number of members.
const std::string kLedgerCache = "pragma cache_size = -8192";
const std::string kMemberFileCache = "pragma cache_size = -256";
// A connection that moves the WAL into the file, or compares a member's reads now and
// then, keeps a cache of the trees' upper pages only. (One that reads members all through
// a run keeps the ledger's cache: a large ledger's upper pages alone are a thousand.)
const std::string kBesideCache = "pragma cache_size = -1024";

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// `name` as the path of a file: URI, its % ? and # escaped.
std::string UriPath(std::string_view name) {
  std::string path;
  for (char c : name) {
    if (c == '%' || c == '?' || c == '#') {
      constexpr char kHex[] = "0123456789ABCDEF";
      path += '%';
      path += kHex[static_cast<unsigned char>(c) >> 4];
      path += kHex[static_cast<unsigned char>(c) & 15];
    } else {
      path += c;
    }
  }
  return path;
}

// What tells one state of a file from the next: its identity, size and times.
std::optional<std::string> FileStamp(const std::string& name) {
  struct stat status {};
  if (::stat(name.c_str(), &status) != 0) return std::nullopt;
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + ":" +
         std::to_string(status.st_size) + ":" + std::to_string(status.st_mtim.tv_sec) + "." +
         std::to_string(status.st_mtim.tv_nsec) + ":" + std::to_string(status.st_ctim.tv_sec) + "." +
         std::to_string(status.st_ctim.tv_nsec);
}

bool NonEmptyFile(const std::string& name) {
  std::error_code error;
  return std::filesystem::is_regular_file(name, error) && std::filesystem::file_size(name, error) > 0 &&
         !error;
}

}  // namespace

Statement::~Statement() { sqlite3_finalize(stmt_); }

CachedStatement::~CachedStatement() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

Connection::Connection(sqlite3* db, std::string fileName) : db_(db), fileName_(std::move(fileName)) {}

Connection::~Connection() {
  cache_.clear();
  if (db_) sqlite3_close_v2(db_);
}

std::shared_ptr<Connection> Connection::Open(std::string_view fileName, ConnectionMode connectionMode) {
  CheckIsSqliteFile(std::string(fileName), connectionMode == ConnectionMode::ReadWrite);
  return OpenChecked(fileName, connectionMode, std::nullopt, true);
}

std::shared_ptr<Connection> Connection::OpenBeside(const Connection& opened, bool readsTrees) {
  return OpenChecked(opened.fileName_,
                     opened.readOnly_ ? ConnectionMode::ReadOnly : ConnectionMode::ReadWrite,
                     opened.modeKnown_, readsTrees);
}

std::shared_ptr<Connection> Connection::OpenChecked(std::string_view fileName, ConnectionMode connectionMode,
                                                    std::optional<bool> walMode, bool readsTrees) {
  const std::string name(fileName);
  const bool readOnly = connectionMode == ConnectionMode::ReadOnly;
  std::string path = name;
  int flags =
      SQLITE_OPEN_NOMUTEX | (readOnly ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI : SQLITE_OPEN_READWRITE);
  std::optional<std::string> unlockedStamp;
  bool walHeader = false;
  if (readOnly) {
    // SQLite's own read-only opening still writes the -shm, makes a -wal and -shm where
    // there are none (owned by whoever previews, which can shut the billing system out of
    // its own file), and reads nothing where the folder may not be written.
    const Surroundings around = InspectSurroundings(name, walMode);
    walHeader = around.walMode;
    std::string query = "mode=ro";
    if (around.walMode && NonEmptyFile(name + "-wal")) {
      if (!around.shmExists)
        throw StoreError(SQLITE_CANTOPEN,
                         Quoted(name + "-wal") + " holds changes that are not in " + Quoted(name) +
                             " yet, and " + Quoted(name + "-shm") +
                             " is not there: a preview only reads, and cannot take them in. "
                             "Let the billing system or a run open the file once, then preview.");
      query += "&readonly_shm=1";
    } else if (around.walMode) {
      // No WAL: the file alone holds every commit, and is read as it stands.
      query = "immutable=1";
      unlockedStamp = FileStamp(name);
    }
    path = "file:" + UriPath(name) + "?" + query;
  }

  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  std::shared_ptr<Connection> connection(new Connection(db, name));
  connection->readOnly_ = readOnly;
  connection->unlockedStamp_ = unlockedStamp;
  connection->modeKnown_ = walMode;
  if (rc != SQLITE_OK) connection->Fail(rc, "opening the file");
  if (!readOnly && sqlite3_db_readonly(db, "main") == 1)
    throw StoreError(SQLITE_READONLY, Quoted(name) + " is read-only; Quellat must write it");
  if (readOnly) sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_busy_handler(db, &Connection::OnBusy, connection.get());
  rc = RegisterSqlFunctions(db);
  if (rc != SQLITE_OK) connection->Fail(rc, "registering fix and left$");

  // The journal mode is the billing system's choice and stays as the file has it. In WAL
  // mode synchronous=NORMAL keeps every commit safe from a crash of the program without
  // a flush per commit; reading the mode also shows at once a damaged file.
  std::string mode;
  {
    CachedStatement pragma = connection->Cached("pragma journal_mode");
    rc = sqlite3_step(pragma.get());
    if (rc != SQLITE_ROW) connection->Fail(rc, "reading the journal mode");
    mode = reinterpret_cast<const char*>(sqlite3_column_text(pragma.get(), 0));
  }
  // A file read as it stands says it has no WAL; the further connections must know better.
  connection->wal_ = readOnly ? walHeader : mode == "wal";
  connection->modeKnown_ = connection->wal_;
  if (connection->wal_ && !readOnly) connection->Execute("pragma synchronous=normal");
  const std::filesystem::path file = std::filesystem::path(name).filename();
  if (file == kMasterFile) {
    connection->Execute(kMemberFileCache);
  } else {
    connection->Execute(readsTrees ? kLedgerCache : kBesideCache);
  }
  return connection;
}

int Connection::OnBusy(void* self, int count) {
  auto* connection = static_cast<Connection*>(self);
  const auto now = std::chrono::steady_clock::now();
  if (count == 0) {
    connection->busySince_ = now;
    if (connection->lockWait_) connection->lockWait_();
  }
  if (now - connection->busySince_ >= kBusyTimeout) return 0;
  std::this_thread::sleep_for(kBusyPause);
  return 1;
}

sqlite3* Connection::Handle() const {
  if (!db_) throw StoreError(SQLITE_MISUSE, Quoted(fileName_) + " is closed");
  return db_;
}

void Connection::CheckUnchanged() const {
  if (unlockedStamp_ && FileStamp(fileName_) != unlockedStamp_)
    throw StoreError(SQLITE_BUSY,
                     Quoted(fileName_) +
                         " was changed by another program while the preview read it (it was read "
                         "without a lock, as no program had it open); preview again");
}

void Connection::Close() {
  sqlite3* db = Handle();
  cache_.clear();
  db_ = nullptr;
  int rc = sqlite3_close_v2(db);
  if (rc != SQLITE_OK) Fail(rc, "closing the file");
  CheckUnchanged();
}

CachedStatement Connection::Cached(const std::string& sql) {
  CheckUnchanged();
  auto found = cache_.find(sql);
  if (found == cache_.end()) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(Handle(), sql.c_str(), static_cast<int>(sql.size()),
                                SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) Fail(rc, sql);
    found = cache_.emplace(sql, std::make_unique<Statement>(stmt)).first;
  }
  return CachedStatement(found->second->get());
}

void Connection::Execute(const std::string& sql) {
  CachedStatement stmt = Cached(sql);
  int rc = sqlite3_step(stmt.get());
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) Fail(rc, sql);
}

void Connection::Fail(int rc, std::string_view context) const {
  const int number = rc & 0xff;
  // The extended code tells a folder SQLite cannot create its -shm, -wal or -journal
  // file in from a file it cannot open; callers pass what the call returned.
  int code = rc;
  if (db_ && (sqlite3_extended_errcode(db_) & 0xff) == number) code = sqlite3_extended_errcode(db_);
  const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
  std::string text = DescribeFailure(code, fileName_, message, InspectSurroundings(fileName_, modeKnown_));
  if (!context.empty()) text += ": " + std::string(context);
  throw StoreError(number, text);
}

std::int64_t Connection::DataVersion() {
  CachedStatement stmt = Cached("pragma data_version");
  const int rc = sqlite3_step(stmt.get());
  if (rc != SQLITE_ROW) Fail(rc, "reading the data version");
  return sqlite3_column_int64(stmt.get(), 0);
}

int Connection::OnWalCommit(void* self, sqlite3*, const char*, int frames) {
  static_cast<Connection*>(self)->walFrames_ = frames;
  return SQLITE_OK;
}

void Connection::DeferCheckpoints(int frames) {
  checkpointFrames_ = frames;
  sqlite3_wal_hook(Handle(), &Connection::OnWalCommit, this);
}

int Connection::FramesSinceCheckpoint() {
  // The WAL starts again from its first frame once a checkpoint has taken all of it.
  if (walFrames_ < checkpointed_) checkpointed_ = 0;
  return walFrames_ - checkpointed_;
}

void Connection::CheckpointIfDue() {
  if (checkpointFrames_ == 0 || !db_ || readOnly_) return;
  if (FramesSinceCheckpoint() < checkpointFrames_) return;
  int log = 0;
  int done = 0;
  const int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &done);
  if (rc != SQLITE_OK && rc != SQLITE_BUSY) Fail(rc, "moving the WAL into the file");
  checkpointed_ = done > 0 ? done : checkpointed_;
}

void Connection::Checkpoint() {
  const int rc = sqlite3_wal_checkpoint_v2(Handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  // Busy: another checkpoint is under way, which does the same.
  if (rc != SQLITE_OK && rc != SQLITE_BUSY) Fail(rc, "moving the WAL into the file");
}

FieldValue ColumnValue(sqlite3_stmt* stmt, int column) {
  // One value handle: each sqlite3_column_* call checks the statement again.
  sqlite3_value* value = sqlite3_column_value(stmt, column);
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER: return FieldValue::Integer(sqlite3_value_int64(value));
    case SQLITE_FLOAT: return FieldValue::Real(sqlite3_value_double(value));
    case SQLITE_NULL: return {};
    case SQLITE_BLOB: {
      const char* bytes = static_cast<const char*>(sqlite3_value_blob(value));
      return FieldValue::Blob(
          std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_value_bytes(value))));
    }
    default: {
      const char* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
      return FieldValue::Text(
          std::string(text ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(value))));
    }
  }
}

int BindValue(sqlite3_stmt* stmt, int index, const FieldValue& value) {
  switch (value.kind()) {
    case FieldValue::Kind::Integer: return sqlite3_bind_int64(stmt, index, value.integer());
    case FieldValue::Kind::Real: return sqlite3_bind_double(stmt, index, value.real());
    case FieldValue::Kind::Text:
      return sqlite3_bind_text(stmt, index, value.text().data(), static_cast<int>(value.text().size()),
                               SQLITE_TRANSIENT);
    case FieldValue::Kind::Blob:
      return sqlite3_bind_blob(stmt, index, value.text().data(), static_cast<int>(value.text().size()),
                               SQLITE_TRANSIENT);
    case FieldValue::Kind::Null: break;
  }
  return sqlite3_bind_null(stmt, index);
}

std::string QuotedName(std::string_view name) {
  std::string quoted;
  quoted.reserve(name.size() + 2);
  quoted += '"';
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace quellat::ledger
