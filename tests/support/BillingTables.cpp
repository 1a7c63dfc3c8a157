/*
 * Builds a throwaway pair of billing tables, in SQLite files or in a PostgreSQL database, so that
 * the same tests can run against several backends. The constructor enters a temporary directory,
 * settles the two connection texts and creates the tables; the destructor undoes this. Rows are
 * written and read back over short ODBC connections apart from the store under test, even when
 * that store is the native one; the native journal file is instead reached through sqlite3. Each
 * added entry is read back and remembered as text, and Picture compares against that memory to
 * mark what has changed since.
 */
#include "tests/support/BillingTables.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include "ledger/FieldValue.h"
#include "ledger/Money.h"
#include "ledger/backend/OpenBackend.h"
#include "ledger/odbc/OdbcConnection.h"

namespace quellat::testing {
namespace {

using ledger::BillingFile;
using ledger::FieldValue;
using ledger::odbc::Connection;
using ledger::odbc::Statement;

constexpr const char* kServerVariable = "QUELLAT_TEST_PG";

// The SQLite ODBC driver as the driver manager registers it (scripts/with-postgres does in
// an odbcinst.ini of its own; Debian's package does in /etc): never by its library.
std::optional<std::string> SqliteDriver() {
  std::string name = "SQLite3";
  // An empty variable counts as unset and leaves the default name. The name is given back only
  // when the driver manager knows it.
  if (const char* named = std::getenv("QUELLAT_TEST_SQLITE_ODBC"); named && *named) name = named;
  if (ledger::odbc::IsRegisteredDriver(name)) return name;
  return std::nullopt;
}

// `connection` with its Database= attribute set to `database`.
std::string Lower(std::string_view text) {
  std::string lower;
  // std::tolower is undefined for negative values, which a plain char above 127 can be, hence the
  // cast to unsigned char.
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace

// Splits the text at semicolons and compares keys without regard to case, so an attribute is
// replaced in its place whatever its spelling. Setting Database to b in
// "Driver=X;database=a;Uid=u" gives "Driver=X;Database=b;Uid=u". Empty parts are dropped, so
// "a;;b;" keeps only "a;b" of its own.
std::string BillingTables::WithAttribute(const std::string& connection, std::string_view key,
                                         const std::string& value) {
  std::string out;
  std::size_t at = 0;
  bool replaced = false;
  // A last part without a semicolon sets `end` to the size, so `at` becomes size + 1 and the loop
  // ends. After a closing semicolon `at` equals the size, and the last pass sees one empty part.
  while (at <= connection.size()) {
    std::size_t end = connection.find(';', at);
    if (end == std::string::npos) end = connection.size();
    std::string part = connection.substr(at, end - at);
    if (Lower(part.substr(0, part.find('='))) == Lower(key)) {
      part = std::string(key) + "=" + value;
      replaced = true;
    }
    if (!part.empty()) out += (out.empty() ? "" : ";") + part;
    at = end + 1;
  }
  if (!replaced) out += ";" + std::string(key) + "=" + value;
  return out;
}

namespace {

// Seventeen significant digits bring any finite double back exactly, so an account written into a
// where clause equals the one stored. 1001 prints as "1001", 0.1 as "0.10000000000000001".
std::string Number(std::optional<double> value) {
  if (!value) return "null";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", *value);
  return buffer;
}

// Doubles each single quote, as SQL wants: O'Neil becomes 'O''Neil'. No text gives the bare word
// null, which differs from the empty literal ''.
std::string Quoted(const std::optional<std::string>& text) {
  if (!text) return "null";
  std::string quoted = "'";
  for (char c : *text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

std::string Joined(const std::vector<std::string>& parts, const std::string& between) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? between : "") + parts[i];
  return text;
}

// A value as a picture shows it: amounts in their plain decimal text.
std::string Shown(const FieldValue& value) {
  if (value.IsNull()) return "null";
  if (value.kind() == FieldValue::Kind::Text) return value.text();
  return ledger::AmountOf(value, "fixture")->ToText();
}

}  // namespace

// The closing false turns WAL off for the last case. The others take the default true, which the
// PostgreSQL branch of the constructor does not read.
std::vector<StoreCase> StoreCases() {
  return {{"NativeSqlite", StoreKind::NativeSqlite, "numeric(19,4)"},
          {"SqliteOdbc", StoreKind::SqliteOdbc, "numeric(19,4)"},
          {"PostgresExact", StoreKind::PostgresOdbc, "numeric(19,4)"},
          {"PostgresDouble", StoreKind::PostgresOdbc, "double precision"},
          {"NativeSqliteRollback", StoreKind::NativeSqlite, "numeric(19,4)", false}};
}

// An empty variable counts as no server. A PostgreSQL case must pass this check before
// BillingTables is built, because the constructor turns the variable straight into a string.
std::optional<std::string> MissingFor(StoreKind kind) {
  if (kind == StoreKind::PostgresOdbc) {
    const char* server = std::getenv(kServerVariable);
    if (!server || !*server)
      return std::string(kServerVariable) +
             " names no PostgreSQL server; scripts/test (scripts/with-postgres) gives one";
  }
  if (kind == StoreKind::SqliteOdbc && !SqliteDriver())
    return std::string("the SQLite ODBC driver (libsqliteodbc) is not installed");
  return std::nullopt;
}

// The old working directory is saved in the initializer list, before the body changes it, so that
// the destructor can go back there.
BillingTables::BillingTables(const StoreCase& storeCase)
    : kind_(storeCase.kind), previousDir_(std::filesystem::current_path()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "quellat-store-XXXXXX").string();
  // mkdtemp replaces the X's inside `pattern` itself, so only after this call does the string hold
  // the real path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("fixture cannot make a directory");
  dir_ = pattern;
  std::filesystem::current_path(dir_);

  if (kind_ == StoreKind::PostgresOdbc) {
    std::random_device random;
    // The process id and a random number keep test processes that share a server apart. Lower case
    // letters, digits and underscores let the name stand unquoted in SQL.
    database_ = "quellat_test_" + std::to_string(getpid()) + "_" + std::to_string(random() % 1000000);
    const std::string server = std::getenv(kServerVariable);
    Connection::Open(server, "the test server")
        ->Execute("create database " + database_, "making a test database");
    // Both tables live in the one new database, so the two texts are equal and the BillingFile
    // passed to Exec or Rows makes no difference here.
    masterConnection_ = dailyConnection_ = WithAttribute(server, "Database", database_);
  } else {
    const std::string driver = SqliteDriver().value_or("SQLite3");
    masterConnection_ = "Driver=" + driver + ";Database=" + (dir_ / "master2.mdb").string() + ";Timeout=5000";
    dailyConnection_ = "Driver=" + driver + ";Database=" + (dir_ / "daily.mdb").string() + ";Timeout=5000";
    // SQLite records WAL mode in the database file, so it outlasts the connection that sets it and
    // the store later opens the file in that mode.
    const std::string mode = storeCase.wal ? "wal" : "delete";
    Exec(BillingFile::Master, "pragma journal_mode=" + mode);
    Exec(BillingFile::Daily, "pragma journal_mode=" + mode);
  }
  // The leading space lets the type follow a column name directly: "balfwd" + a gives "balfwd
  // numeric(19,4)".
  const std::string a = " " + storeCase.amountType;
  Exec(BillingFile::Master,
       "create table ar (id integer primary key, acctnumber double precision, lastname text, "
       "balfwd" +
           a + ", balcurrent" + a + ", bal130" + a + ", bal3160" + a + ", bal6190" + a + ", bal91120" + a +
           ", bal121" + a + ")");
  Exec(BillingFile::Daily,
       "create table armonthly (id integer primary key, armemberacctnum double precision, "
       "architdate integer, architnum varchar(20), aracctnum double precision, architbase" +
           a + ", archittotal" + a + ", archittax" + a + ", architsrvchg" + a +
           ", mincode smallint, ppcode smallint, totalcode smallint, installcode smallint, memo text)");
  Exec(BillingFile::Daily, "create index armonthly_member_date on armonthly (armemberacctnum, architdate)");
}

// Leaves the directory before removing it, so the process does not stay in a deleted one. The
// error_code overloads report failures without throwing, which a destructor must not do.
BillingTables::~BillingTables() {
  std::error_code ignored;
  std::filesystem::current_path(previousDir_, ignored);
  std::filesystem::remove_all(dir_, ignored);
  // The name is empty for the SQLite kinds. "with (force)" ends sessions still connected to the
  // database, which would otherwise make PostgreSQL refuse the drop.
  if (!database_.empty()) {
    try {
      Connection::Open(std::getenv(kServerVariable), "the test server")
          ->Execute("drop database if exists " + database_ + " with (force)", "dropping a test database");
    } catch (const std::exception&) {
      // The throwaway server goes with its folder.
    }
  }
}

// PostgreSQL refuses to drop a role that still owns objects or holds grants, so the database using
// it has to go first. The name enters the SQL unquoted and must be a plain identifier.
void BillingTables::DropRole(const std::string& role) {
  Connection::Open(std::getenv(kServerVariable), "the test server")
      ->Execute("drop role if exists " + role, "dropping a test login");
}

// The native kind leaves the choice as constructed, without connection texts; the ODBC kinds set
// both.
ledger::StoreChoice BillingTables::Choice() const {
  ledger::StoreChoice choice;
  if (kind_ != StoreKind::NativeSqlite) {
    choice.master = masterConnection_;
    choice.daily = dailyConnection_;
  }
  return choice;
}

ledger::Backend BillingTables::OpenBackend(ledger::BackendParts parts) const {
  return ledger::OpenBackend(Choice(), parts);
}

// The store is moved out of the temporary Backend, so the caller alone owns it.
std::unique_ptr<ledger::LedgerStore> BillingTables::OpenStore() const {
  return OpenBackend(ledger::BackendParts::Store).store;
}

std::unique_ptr<ledger::Journal> BillingTables::OpenJournal() const {
  return OpenBackend(ledger::BackendParts::Journal).journal;
}

// Ids count up from 1 in this object, not from the table, so a row that a test inserts through
// Exec needs an id outside that run. The seven balances differ, so swapped columns show in a
// picture.
void BillingTables::AddMember(double account) {
  Exec(BillingFile::Master,
       "insert into ar (id, acctnumber, lastname, balfwd, balcurrent, bal130, bal3160, "
       "bal6190, bal91120, bal121) values (" +
           std::to_string(++lastMember_) + ", " + Number(account) +
           ", 'Member', 11, 12, 13, 14, 15, 16, 17)");
}

// The first two entries add up to 150, while the later BALFWD says 999, so the balance carried
// forward does not agree with the entries before it.
void BillingTables::AddStaleMember(double account) {
  AddMember(account);
  AddEntries({{account, 20050400, "BALFWD", 0, "100"},
              {account, 20050410, "1001", 4000, "50"},
              {account, 20050500, "BALFWD", 0, "999"}});
}

void BillingTables::AddEntries(std::initializer_list<Entry> entries) {
  for (const Entry& e : entries) {
    const std::int64_t id = ++lastEntry_;
    // The total goes in unquoted, so it must be a valid SQL number such as "100"; a missing one
    // becomes null.
    Exec(BillingFile::Daily,
         "insert into armonthly (id, armemberacctnum, architdate, architnum, aracctnum, architbase, "
         "archittotal, "
         "archittax, architsrvchg, mincode, ppcode, totalcode, installcode) values (" +
             std::to_string(id) + ", " + Number(e.account) + ", " + std::to_string(e.date) + ", " +
             Quoted(e.architnum) + ", " + Number(e.aracctnum) + ", 1, " +
             (e.total ? *e.total : std::string("null")) + ", 2, 3, 4, 5, 6, 7)");
    // Read back rather than built from `e`, so the remembered text has the form the column type
    // gives it and matches later reads until the row changes.
    addedEntries_ += EntryRow(id) + "\n";
  }
}

// The second `sql` is the description of the work, where other calls pass a phrase such as "making
// a test database".
void BillingTables::Exec(BillingFile file, const std::string& sql) const {
  const std::string& connection = file == BillingFile::Master ? masterConnection_ : dailyConnection_;
  Connection::Open(connection, "the test's other program")->Execute(sql, sql);
}

void BillingTables::ExecJournal(const std::string& sql) const {
  if (kind_ != StoreKind::NativeSqlite) return Exec(BillingFile::Daily, sql);
  sqlite3* db = nullptr;
  const int rc = sqlite3_open(std::string(ledger::kJournalFile).c_str(), &db);
  std::string error;
  // SQLite normally gives a handle even when opening fails, so the message can be read from it. It
  // is copied before the close that ends the handle's life.
  if (rc != SQLITE_OK || sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    error = sqlite3_errmsg(db);
  sqlite3_close(db);
  if (!error.empty()) throw std::runtime_error("fixture: " + error + ": " + sql);
}

std::vector<std::vector<std::string>> BillingTables::JournalRows(const std::string& sql) const {
  if (kind_ != StoreKind::NativeSqlite) return Rows(BillingFile::Daily, sql);
  sqlite3* db = nullptr;
  std::vector<std::vector<std::string>> rows;
  std::string error;
  sqlite3_stmt* stmt = nullptr;
  // Opened read-only, so a missing journal is an error instead of a new empty file.
  if (sqlite3_open_v2(std::string(ledger::kJournalFile).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
          SQLITE_OK ||
      sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(db);
  } else {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string>& row = rows.emplace_back();
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        row.emplace_back(text ? text : "null");
      }
    }
  }
  // Finalizing a null statement does nothing, so this also serves the failed paths. It comes
  // before the close because sqlite3_close refuses a connection with open statements.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  if (!error.empty()) throw std::runtime_error("fixture: " + error + ": " + sql);
  return rows;
}

// Writes two hex digits for each byte, high half first: 0x4b gives 4 and 11, so "4b". The bytes 4b
// 0a become '\x4b0a'::bytea for PostgreSQL and x'4b0a' for SQLite.
std::string BillingTables::BlobLiteral(std::string_view bytes) const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  return kind_ == StoreKind::PostgresOdbc ? "'\\x" + hex + "'::bytea" : "x'" + hex + "'";
}

std::vector<std::vector<std::string>> BillingTables::Rows(BillingFile file, const std::string& sql) const {
  const std::string& text = file == BillingFile::Master ? masterConnection_ : dailyConnection_;
  // `select` is a reference obtained from this connection, so the connection is held in a variable
  // until the last row is fetched.
  std::unique_ptr<Connection> connection = Connection::Open(text, "the test's reader");
  Statement& select = connection->Prepared(sql);
  select.Execute(sql);
  std::vector<std::vector<std::string>> rows;
  while (select.Fetch(sql)) {
    std::vector<std::string>& row = rows.emplace_back();
    for (int i = 0; i < select.Columns(); ++i) row.push_back(Shown(select.Value(i, sql)));
  }
  return rows;
}

// Takes all columns, so a change in one the picture does not show, such as memo, still counts. A
// row that is gone gives an empty text.
std::string BillingTables::EntryRow(std::int64_t id) const {
  auto rows = Rows(BillingFile::Daily, "select * from armonthly where id = " + std::to_string(id));
  return rows.empty() ? "" : Joined(rows[0], ",");
}

std::string BillingTables::Picture(double account) const {
  auto rows = Rows(BillingFile::Daily,
                   "select id, architdate, architnum, archittotal from armonthly "
                   "where armemberacctnum = " +
                       Number(account) + " order by architdate, id");
  std::vector<std::string> parts;
  for (const auto& row : rows) {
    // The star means that the row's present text is not among those AddEntries remembered, which
    // covers both an altered entry and one inserted by other code.
    const bool changed = addedEntries_.find(EntryRow(std::stoll(row[0])) + "\n") == std::string::npos;
    parts.push_back(row[1] + " " + row[2] + " " + row[3] + (changed ? "*" : ""));
  }
  std::string picture = Joined(parts, " | ");
  // Each ar row with this account adds its own part; an account with no member adds none.
  for (const auto& row : Rows(BillingFile::Master,
                              "select balfwd, balcurrent, bal130, bal3160, bal6190, bal91120, "
                              "bal121 from ar where acctnumber = " +
                                  Number(account) + " order by id"))
    picture += " || ar " + Joined(row, " ");
  return picture;
}

// Anything but exactly one match throws, so a loose condition cannot quietly pick some other
// entry.
ledger::RowIdentity BillingTables::EntryIdentity(const std::string& where) const {
  auto rows = Rows(BillingFile::Daily, "select id from armonthly where " + where);
  if (rows.size() != 1)
    throw std::runtime_error("fixture: " + std::to_string(rows.size()) + " entries where " + where);
  return {FieldValue::Integer(std::stoll(rows[0][0]))};
}

}  // namespace quellat::testing
