/*
 * Builds the two billing files in a temporary working directory, in a shape the Schema chooses,
 * and lets a test fill, alter and inspect them through plain SQLite. Each helper opens its own
 * short-lived connection by bare file name, so the process has to stay in that directory while the
 * fixture lives. Added entries are read back and remembered with their storage types; Picture
 * marks those that no longer match, while Seen and Dump expose the stored values themselves.
 */
#include "tests/support/LedgerFixture.h"

#include <sqlite3.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "ledger/FieldValue.h"
#include "ledger/backend/OpenBackend.h"

namespace quellat::testing {

ledger::BackendOpener FilesBackend() { return ledger::BackendOf(ledger::StoreChoice{}); }

namespace {

// Owns one SQLite connection. Used as a temporary, it closes at the end of the statement, so no
// lock of the fixture's remains when the store runs.
class File {
 public:
  explicit File(std::string_view name) {
    // sqlite3_open creates a missing file, which is how the constructor makes both databases.
    if (sqlite3_open(std::string(name).c_str(), &db_) != SQLITE_OK)
      throw std::runtime_error("fixture cannot open " + std::string(name));
  }
  ~File() { sqlite3_close(db_); }

  void Exec(const std::string& sql) const {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      // The message is SQLite's own memory, so it is copied before it is freed.
      std::string text = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error("fixture: " + text + " in " + sql);
    }
  }

  // Each row of `sql` as its columns' values; each value passes through `show`.
  template <typename Show>
  std::vector<std::vector<std::string>> Rows(const std::string& sql, Show show) const {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
      throw std::runtime_error("fixture: " + std::string(sqlite3_errmsg(db_)));
    std::vector<std::vector<std::string>> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string> row;
      // `show` gets the statement and column rather than a finished value, so it can ask for the
      // storage type before a conversion alters it.
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) row.push_back(show(stmt, i));
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return rows;
  }

  sqlite3* db() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// SQLite gives a type to each value, not just to each column, so the kind is asked anew for every
// cell. Blobs fall to the default and are read as text.
ledger::FieldValue ValueOf(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: return ledger::FieldValue::Integer(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT: return ledger::FieldValue::Real(sqlite3_column_double(stmt, column));
    case SQLITE_NULL: return {};
    default:
      return ledger::FieldValue::Text(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)));
  }
}

// Drops the storage type, which Typed keeps: this is for readable pictures, Typed for exact
// comparison.
std::string Shown(sqlite3_stmt* stmt, int column) {
  ledger::FieldValue value = ValueOf(stmt, column);
  if (value.IsNull()) return "null";
  if (value.kind() == ledger::FieldValue::Kind::Text) return value.text();
  return ledger::AmountOf(value, "fixture")->ToText();
}

std::string Typed(sqlite3_stmt* stmt, int column) {
  // The type first: reading a blob's text converts it, and its type reads as text after.
  const int type = sqlite3_column_type(stmt, column);
  const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  // Indexed by SQLite's type codes, which run from 1 for integer to 5 for null; slot 0 only fills
  // the gap. An integer 4000 shows as "int:4000" and a null as "null:".
  const char* types[] = {"?", "int", "real", "text", "blob", "null"};
  return std::string(types[type]) + ":" + (text ? text : "");
}

// A missing value becomes the keyword null, outside quotes, so it is not stored as the text
// 'null'.
std::string Quoted(const std::optional<std::string>& text) {
  if (!text) return "null";
  std::string quoted = "'";
  for (char c : *text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

std::string Number(std::optional<double> value) {
  if (!value) return "null";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", *value);
  return buffer;
}

std::string Joined(const std::vector<std::string>& parts, const std::string& between) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? between : "") + parts[i];
  return text;
}

}  // namespace

// The working directory is saved before it is changed. The files are then created by bare name,
// which places them in the new directory.
LedgerFixture::LedgerFixture(const Schema& schema)
    : withoutRowid_(schema.withoutRowid), previousDir_(std::filesystem::current_path()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "quellat-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("fixture cannot make a directory");
  dir_ = pattern;
  std::filesystem::current_path(dir_);

  // withoutRowid wins over primaryKey. With neither, the tables have no id column and a row is
  // known only by SQLite's hidden rowid.
  const std::string id = schema.withoutRowid ? "id INTEGER NOT NULL, "
                         : schema.primaryKey ? "id INTEGER PRIMARY KEY, "
                                             : "";
  // A WITHOUT ROWID table must declare a primary key, so the key is added at the end: id for ar,
  // the account and then id for armonthly. Other tables simply close the parenthesis.
  auto ending = [&](const char* key) {
    return schema.withoutRowid ? ", PRIMARY KEY (" + std::string(key) + ")) WITHOUT ROWID" : std::string(")");
  };
  const std::string a = " " + schema.amount;
  File master("master2.mdb");
  if (schema.wal) master.Exec("pragma journal_mode=wal");
  // The extra columns stand before the balances and shift their positions, so code that counts
  // columns instead of naming them would read the wrong ones.
  master.Exec("create table ar (" + id + "acctnumber " + schema.account +
              (schema.extraColumns ? ", lastname TEXT, memo" : "") + ", balfwd" + a + ", balcurrent" + a +
              ", bal130" + a + ", bal3160" + a + ", bal6190" + a + ", bal91120" + a + ", bal121" + a +
              ending("id"));
  File daily("daily.mdb");
  if (schema.wal) daily.Exec("pragma journal_mode=wal");
  const std::string c = " " + schema.code;
  daily.Exec("create table armonthly (" + id + "armemberacctnum " + schema.account + ", architdate " +
             schema.date + ", architnum " + schema.text + ", aracctnum " + schema.account +
             (schema.extraColumns ? ", descr TEXT, qty" : "") + ", architbase" + a + ", archittotal" + a +
             ", archittax" + a + ", architsrvchg" + a + ", mincode" + c + ", ppcode" + c + ", totalcode" + c +
             ", installcode" + c + ending("armemberacctnum, id"));
  if (schema.ledgerIndex) daily.Exec("create index ledger on armonthly (armemberacctnum, architdate)");
}

// Goes back to the old directory before deleting this one; the error_code overloads keep a failed
// cleanup from throwing out of the destructor.
LedgerFixture::~LedgerFixture() {
  std::error_code ignored;
  std::filesystem::current_path(previousDir_, ignored);
  std::filesystem::remove_all(dir_, ignored);
}

void LedgerFixture::AddMember(double account) {
  const std::string id = withoutRowid_ ? "id, " : "";
  // Without a rowid SQLite assigns no id, so the insert works out the next one itself; coalesce
  // makes the first id 1 in an empty table.
  const std::string idValue = withoutRowid_ ? "(select coalesce(max(id), 0) + 1 from ar), " : "";
  File("master2.mdb")
      .Exec("insert into ar (" + id +
            "acctnumber, balfwd, balcurrent, bal130, bal3160, bal6190, "
            "bal91120, bal121) values (" +
            idValue + Number(account) + ", 11, 12, 13, 14, 15, 16, 17)");
}

// 100 brought forward plus 50 makes 150, yet the next BALFWD holds 999.
void LedgerFixture::AddStaleMember(double account) {
  AddMember(account);
  AddEntries({{account, 20050400, "BALFWD", 0, "100"},
              {account, 20050410, "1001", 4000, "50"},
              {account, 20050500, "BALFWD", 0, "999"}});
}

void LedgerFixture::AddEntries(std::initializer_list<Entry> entries) {
  File daily("daily.mdb");
  const std::string id = withoutRowid_ ? "id, " : "";
  const std::string idValue = withoutRowid_ ? "(select coalesce(max(id), 0) + 1 from armonthly), " : "";
  for (const Entry& e : entries) {
    // The total is written as quoted text, so the column's declared type decides how it is kept:
    // '100' becomes an integer in a NUMERIC column and stays text in a TEXT one.
    daily.Exec("insert into armonthly (" + id +
               "armemberacctnum, architdate, architnum, aracctnum, "
               "architbase, archittotal, archittax, architsrvchg, mincode, ppcode, "
               "totalcode, installcode) values (" +
               idValue + Number(e.account) + ", " + std::to_string(e.date) + ", " + Quoted(e.architnum) +
               ", " + Number(e.aracctnum) + ", 1, " + Quoted(e.total) + ", 2, 3, 4, 5, 6, 7)");
    auto whole = [](sqlite3_stmt* stmt, int column) {
      return std::to_string(sqlite3_column_int64(stmt, column));
    };
    // Inserts into a WITHOUT ROWID table do not set sqlite3_last_insert_rowid. There the highest
    // id is the one just inserted, because the insert took max + 1.
    const std::int64_t row = withoutRowid_
                                 ? std::stoll(daily.Rows("select max(id) from armonthly", whole)[0][0])
                                 : sqlite3_last_insert_rowid(daily.db());
    // EntryRow reads over a second connection. It sees the new row because each insert, run
    // outside a transaction, is committed at once.
    addedEntries_ += EntryRow(row) + "\n";
  }
}

void LedgerFixture::Exec(std::string_view file, const std::string& sql) const { File(file).Exec(sql); }

// The identity column is selected by name because * leaves out a hidden rowid. Values pass through
// Typed, so a total that turns from integer 100 into text '100' counts as a change.
std::string LedgerFixture::EntryRow(std::int64_t rowId) const {
  auto rows = File("daily.mdb")
                  .Rows("select " + std::string(RowColumn()) + ", * from armonthly where " + RowColumn() +
                            " = " + std::to_string(rowId),
                        Typed);
  return rows.empty() ? "" : Joined(rows[0], ",");
}

std::string LedgerFixture::Picture(double account) const {
  File daily("daily.mdb");
  auto rows = daily.Rows("select " + std::string(RowColumn()) +
                             ", architdate, architnum, archittotal from armonthly "
                             "where armemberacctnum = " +
                             Number(account) + " order by architdate, " + RowColumn(),
                         Shown);
  std::vector<std::string> parts;
  for (const auto& row : rows) {
    // An entry that other code inserted was never remembered, so it gets the star as well as an
    // altered one.
    bool changed = addedEntries_.find(EntryRow(std::stoll(row[0])) + "\n") == std::string::npos;
    parts.push_back(row[1] + " " + row[2] + " " + row[3] + (changed ? "*" : ""));
  }
  auto balances = File("master2.mdb")
                      .Rows(
                          "select balfwd, balcurrent, bal130, bal3160, bal6190, bal91120, bal121 from ar "
                          "where acctnumber = " +
                              Number(account),
                          Shown);
  std::string picture = Joined(parts, " | ");
  for (const auto& row : balances) picture += " || ar " + Joined(row, " ");
  return picture;
}

// Gives only the first column of the first row. "none" means no row at all, while a row holding a
// null gives "null:".
std::string LedgerFixture::Seen(std::string_view file, const std::string& sql) const {
  auto rows = File(file).Rows(sql, Typed);
  return rows.empty() ? "none" : rows[0][0];
}

// Ordered by identity, so dumps of equal contents compare equal. Any file name other than
// master2.mdb is read as holding armonthly.
std::string LedgerFixture::Dump(std::string_view file) const {
  const std::string table = file == "master2.mdb" ? "ar" : "armonthly";
  std::string dump;
  const std::string identity = RowColumn();
  for (const auto& row :
       File(file).Rows("select " + identity + ", * from " + table + " order by " + identity, Typed))
    dump += Joined(row, ",") + "\n";
  return dump;
}

std::vector<ledger::FieldValue> LedgerFixture::EntryIdentity(const std::string& where) const {
  // The columns follow the primary key's order, account and then id; tables with a rowid need that
  // one value.
  const std::string columns = withoutRowid_ ? "armemberacctnum, id" : "rowid";
  File daily("daily.mdb");
  sqlite3_stmt* stmt = nullptr;
  const std::string sql = "select " + columns + " from armonthly where " + where;
  if (sqlite3_prepare_v2(daily.db(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
    throw std::runtime_error("fixture: " + std::string(sqlite3_errmsg(daily.db())));
  std::vector<std::vector<ledger::FieldValue>> rows;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    rows.emplace_back();
    // ValueOf keeps each value's own kind, where File::Rows would turn it into text.
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) rows.back().push_back(ValueOf(stmt, i));
  }
  sqlite3_finalize(stmt);
  // The condition must select exactly one entry; none or several throw, with the count in the
  // message.
  if (rows.size() != 1)
    throw std::runtime_error("fixture: " + std::to_string(rows.size()) + " entries where " + where);
  return rows[0];
}

}  // namespace quellat::testing
