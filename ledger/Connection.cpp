#include "ledger/Connection.h"

#include <sqlite3.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "ledger/RecordLayouts.h"
#include "ledger/SqlFunctions.h"
#include "ledger/StoreError.h"

namespace quellat::ledger {
namespace {

// Long enough for the billing system to finish a write; beyond it the file is locked.
constexpr int kBusyTimeoutMs = 5000;

// Page caches. Neighbouring members' ledger entries share pages, and the pages a group of
// members changes must all stay in the cache until the group is committed, or they are
// written out twice: the ledger gets 8 MiB. The member file is read and written one row
// per member, in order, so each page is used once: a small cache keeps the program's
// size the same for any number of members.
const std::string kLedgerCache = "pragma cache_size = -8192";
const std::string kMemberFileCache = "pragma cache_size = -256";
// In WAL mode each checkpoint flushes the file to the disk, and the flushes, not the
// writes, are what a batch run waits for: the ledger is checkpointed every 10000 pages
// (40 MiB of WAL) instead of every 1000. Commits stay as safe; the WAL grows that big.
const std::string kLedgerCheckpoint = "pragma wal_autocheckpoint = 10000";

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Refuses, before SQLite sees it, a file that is missing or is no SQLite database:
// SQLite would make a new empty file for a missing name, and an Access file would only
// give "file is not a database".
void CheckIsSqliteFile(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::file_status status = fs::status(name, error);
  if (!fs::exists(status))
    throw StoreError(SQLITE_CANTOPEN, "cannot open " + Quoted(name) + ": there is no such file in " +
                                          fs::current_path(error).string());
  if (!fs::is_regular_file(status))
    throw StoreError(SQLITE_CANTOPEN, "cannot open " + Quoted(name) + ": it is not a file");

  std::array<char, 32> head{};
  std::ifstream in(name, std::ios::binary);
  if (!in) throw StoreError(SQLITE_CANTOPEN, "cannot read " + Quoted(name));
  in.read(head.data(), head.size());
  const std::string_view start(head.data(), static_cast<std::size_t>(in.gcount()));

  if (start.empty())
    throw StoreError(SQLITE_NOTADB, Quoted(name) + " is an empty file, not a database");
  constexpr std::string_view kSqlite("SQLite format 3\0", 16);
  if (start.substr(0, kSqlite.size()) == kSqlite) return;
  constexpr std::string_view kJetPrefix("\x00\x01\x00\x00", 4);
  if (start.substr(0, 4) == kJetPrefix) {
    std::string_view kind = start.substr(4);
    if (kind.starts_with("Standard Jet DB") || kind.starts_with("Standard ACE DB"))
      throw StoreError(SQLITE_NOTADB,
                       Quoted(name) + " is a Microsoft Access database; Quellat works on "
                       "the billing files in SQLite form");
  }
  throw StoreError(SQLITE_NOTADB, Quoted(name) + " is not a database");
}

// One row of `sql`'s answer: whether it gives any.
bool AnyRow(Connection& connection, const std::string& sql, std::string_view what) {
  CachedStatement stmt = connection.Cached(sql);
  const int rc = sqlite3_step(stmt.get());
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) connection.Fail(rc, what);
  return rc == SQLITE_ROW;
}

// The ledger query selects one member's entries. Without an index that begins with
// armemberacctnum, each such query reads every entry of the file, and a batch run over
// a large ledger takes hours instead of seconds: better said at once than crawled
// through. A file without the table is left to the query that needs it, which names it.
void RequireLedgerIndex(Connection& connection) {
  if (!AnyRow(connection,
              "select 1 from sqlite_master where type = 'table' and name = 'armonthly' collate nocase",
              "reading the tables"))
    return;
  if (AnyRow(connection,
             "select 1 from pragma_index_list('armonthly') as list where list.partial = 0 and "
             "(select name from pragma_index_info(list.name) where seqno = 0) = 'armemberacctnum' "
             "collate nocase",
             "reading the indexes of armonthly"))
    return;
  throw StoreError(SQLITE_ERROR,
                   Quoted(connection.FileName()) + " has no index on armonthly (armemberacctnum, "
                   "architdate): without it every member's ledger query reads the whole "
                   "table, and a batch run takes hours. Create it once, while no other program "
                   "uses the file: create index armonthly_member_date on armonthly "
                   "(armemberacctnum, architdate)");
}

}  // namespace

Statement::~Statement() { sqlite3_finalize(stmt_); }

CachedStatement::~CachedStatement() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

Connection::Connection(sqlite3* db, std::string fileName)
    : db_(db), fileName_(std::move(fileName)) {}

Connection::~Connection() {
  cache_.clear();
  if (db_) sqlite3_close_v2(db_);
}

std::shared_ptr<Connection> Connection::Open(std::string_view fileName) {
  const std::string name(fileName);
  CheckIsSqliteFile(name);

  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  std::shared_ptr<Connection> connection(new Connection(db, name));
  if (rc != SQLITE_OK) connection->Fail(rc, "opening the file");
  if (sqlite3_db_readonly(db, "main") == 1)
    throw StoreError(SQLITE_READONLY, Quoted(name) + " is read-only; Quellat must write it");
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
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
  if (mode == "wal") connection->Execute("pragma synchronous=normal");
  const std::filesystem::path file = std::filesystem::path(name).filename();
  if (file == kMasterFile) {
    connection->Execute(kMemberFileCache);
  } else {
    connection->Execute(kLedgerCache);
    if (mode == "wal") connection->Execute(kLedgerCheckpoint);
  }
  if (file == kDailyFile) RequireLedgerIndex(*connection);
  return connection;
}

sqlite3* Connection::Handle() const {
  if (!db_) throw StoreError(SQLITE_MISUSE, Quoted(fileName_) + " is closed");
  return db_;
}

void Connection::Close() {
  sqlite3* db = Handle();
  cache_.clear();
  db_ = nullptr;
  int rc = sqlite3_close_v2(db);
  if (rc != SQLITE_OK) Fail(rc, "closing the file");
}

CachedStatement Connection::Cached(const std::string& sql) {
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
  const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
  std::string text;
  if (number == SQLITE_BUSY || number == SQLITE_LOCKED)
    text = Quoted(fileName_) + " is locked by another program (" + message + ")";
  else
    text = message + " in " + Quoted(fileName_);
  if (!context.empty()) text += ": " + std::string(context);
  throw StoreError(number, text);
}

FieldValue ColumnValue(sqlite3_stmt* stmt, int column) {
  // One value handle: each sqlite3_column_* call checks the statement again.
  sqlite3_value* value = sqlite3_column_value(stmt, column);
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
      return FieldValue::Integer(sqlite3_value_int64(value));
    case SQLITE_FLOAT:
      return FieldValue::Real(sqlite3_value_double(value));
    case SQLITE_NULL:
      return {};
    default: {
      const char* text = static_cast<const char*>(sqlite3_value_blob(value));
      return FieldValue::Text(
          std::string(text ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(value))));
    }
  }
}

int BindValue(sqlite3_stmt* stmt, int index, const FieldValue& value) {
  switch (value.kind()) {
    case FieldValue::Kind::Integer:
      return sqlite3_bind_int64(stmt, index, value.integer());
    case FieldValue::Kind::Real:
      return sqlite3_bind_double(stmt, index, value.real());
    case FieldValue::Kind::Text:
      return sqlite3_bind_text(stmt, index, value.text().data(),
                               static_cast<int>(value.text().size()), SQLITE_TRANSIENT);
    case FieldValue::Kind::Null:
      break;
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
