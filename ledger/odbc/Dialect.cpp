#include "ledger/odbc/Dialect.h"

#include "ledger/StoreError.h"
#include "ledger/odbc/AccessFunctions.h"

namespace quellat::ledger::odbc {
namespace {

// The first row's first column of a statement just run, as a whole number; 0 for none.
bool AnyRow(Connection& connection, const std::string& sql, std::string_view table, std::string_view column) {
  const std::string what = "reading the indexes of " + std::string(table);
  Statement& select = connection.Prepared(sql);
  select.Bind(0, FieldValue::Text(std::string(table)));
  select.Bind(1, FieldValue::Text(std::string(column)));
  select.Execute(what);
  bool found = false;
  while (select.Fetch(what)) found = true;
  return found;
}

// PostgreSQL: parameters typed by casts, writes in REPEATABLE READ with row locks taken
// as rows are read, and a lock waited for only as long as the store says.
class PostgresDialect final : public Dialect {
 public:
  Engine engine() const override { return Engine::PostgreSQL; }

  // An untyped parameter would compare as text.
  std::string Parameter(const std::string& type) const override { return "cast(? as " + type + ")"; }
  std::string SameOrBothNull(const std::string& column, const std::string& value) const override {
    return column + " is not distinct from " + value;
  }
  std::string_view ForUpdate() const override { return " for update"; }

  bool LocksWholeFiles() const override { return false; }
  // One snapshot for a write's checks and its writes: a row another program changes after
  // it fails the write (40001) instead of being overwritten.
  void PrepareSession(Connection& connection) const override {
    connection.Execute("set session characteristics as transaction isolation level repeatable read",
                       "setting the isolation of writes");
  }
  void BeginWrite(Connection& connection, std::string_view) const override {
    connection.SetAutocommit(false);
  }
  void BeginRead(Connection& connection, std::string_view what) const override {
    BeginWrite(connection, what);
  }
  void CommitWrite(Connection& connection, std::string_view what) const override {
    connection.EndTransaction(true, what);
    connection.SetAutocommit(true);
  }
  // A transaction is open whenever autocommit is off, whoever began it.
  void AbandonWrite(Connection& connection, bool) const override {
    if (connection.Autocommit()) return;
    connection.EndTransaction(false, "undoing a write");
    connection.SetAutocommit(true);
  }
  void WaitForLocks(Connection& connection, std::chrono::milliseconds wait) const override {
    connection.Execute("set local lock_timeout = '" + std::to_string(wait.count()) + "ms'",
                       "waiting for locks");
  }
  bool LockedByAnother(std::string_view state) const override { return state == "55P03"; }
  bool ChangedMeanwhile(std::string_view state) const override { return state == "40001"; }

  std::optional<std::string> PrimaryKeyQuery() const override { return std::nullopt; }
  // A row's place (ctid) moves whenever it is written: only a key names it for good.
  WithoutPrimaryKey TableWithoutPrimaryKey(std::string_view table) const override {
    return {"", "",
            "alter table " + std::string(table) +
                " add column quellat_id bigint generated always as identity primary key"};
  }
  // A query, not SQLStatistics: the driver lists a partial index as if it covered every row.
  bool HasIndexLedBy(Connection& connection, std::string_view table, std::string_view column) const override {
    return AnyRow(connection,
                  "select 1 from pg_index i join pg_attribute a on a.attrelid = i.indrelid and "
                  "a.attnum = i.indkey[0] where i.indrelid = to_regclass(cast(? as text)) and "
                  "i.indpred is null and lower(a.attname) = lower(cast(? as text))",
                  table, column);
  }
};

// SQLite files: a write takes the file's write lock at once (BEGIN IMMEDIATE), whose wait
// the driver's Timeout sets; values compare by value, so parameters need no type.
class SqliteDialect final : public Dialect {
 public:
  Engine engine() const override { return Engine::SQLite; }

  std::string Parameter(const std::string&) const override { return "?"; }
  std::string SameOrBothNull(const std::string& column, const std::string& value) const override {
    return column + " is " + value;
  }
  std::string_view ForUpdate() const override { return ""; }

  bool LocksWholeFiles() const override { return true; }
  void PrepareSession(Connection&) const override {}
  void BeginWrite(Connection& connection, std::string_view what) const override {
    connection.Execute("begin immediate", what);
  }
  void BeginRead(Connection& connection, std::string_view what) const override {
    connection.Execute("begin", what);
  }
  void CommitWrite(Connection& connection, std::string_view what) const override {
    connection.Execute("commit", what);
  }
  void AbandonWrite(Connection& connection, bool begun) const override {
    if (begun) connection.Execute("rollback", "undoing a write");
  }
  void WaitForLocks(Connection&, std::chrono::milliseconds) const override {}
  // The write lock is whole-file and taken at BEGIN IMMEDIATE: once the driver has waited
  // out its Timeout, the failure stands; and a write sees no snapshot older than itself.
  bool LockedByAnother(std::string_view) const override { return false; }
  bool ChangedMeanwhile(std::string_view) const override { return false; }

  // The driver's SQLPrimaryKeys numbers a key's columns in the table's order, not the
  // key's: primary key (b, a) would come back as (a, b), and the key's order names each
  // row and orders the entries of one date.
  std::optional<std::string> PrimaryKeyQuery() const override {
    return "select name, pk from pragma_table_info(?) where pk > 0";
  }
  WithoutPrimaryKey TableWithoutPrimaryKey(std::string_view) const override {
    return {"_rowid_", "integer", ""};
  }
  // A query, not SQLStatistics: the driver lists a partial index as if it covered every row.
  bool HasIndexLedBy(Connection& connection, std::string_view table, std::string_view column) const override {
    return AnyRow(connection,
                  "select 1 from pragma_index_list(?) as list where list.partial = 0 and "
                  "lower((select name from pragma_index_info(list.name) where seqno = 0)) = lower(?)",
                  table, column);
  }
};

}  // namespace

std::string SqlList(const std::vector<std::string>& items, std::string_view between) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) text += between;
    text += items[i];
  }
  return text;
}

const Dialect& Dialect::Of(Engine engine) {
  static const PostgresDialect postgres;
  static const SqliteDialect sqlite;
  return engine == Engine::PostgreSQL ? static_cast<const Dialect&>(postgres) : sqlite;
}

std::string Dialect::InEngineSql(std::string_view accessSql) const {
  return odbc::InEngineSql(accessSql, engine());
}

std::string Dialect::CheckedUpdate(const TableShape& shape, const std::vector<std::string_view>& keyFields,
                                   const std::vector<std::string_view>& fields, std::size_t rows) const {
  std::vector<std::string> row;
  std::vector<std::string> where;
  std::vector<std::string> set;
  std::size_t column = 0;
  auto next = [&column] { return "v.column" + std::to_string(++column); };
  for (std::size_t i = 0; i < shape.identity.size(); ++i) {
    row.push_back(Parameter(shape.identityTypes[i]));
    where.push_back("t." + shape.identity[i] + " = " + next());
  }
  for (std::string_view key : keyFields) {
    row.push_back(Parameter(shape.TypeOf(key)));
    where.push_back(SameOrBothNull("t." + shape.Field(key), next()));
  }
  for (std::string_view field : fields) {
    row.push_back(Parameter(shape.TypeOf(field)));
    set.push_back(shape.Field(field) + " = " + next());
  }
  const std::vector<std::string> values(rows, "(" + SqlList(row) + ")");
  return "update " + shape.name + " as t set " + SqlList(set) + " from (values " + SqlList(values) +
         ") as v where " + SqlList(where, " and ");
}

}  // namespace quellat::ledger::odbc
