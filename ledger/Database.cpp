#include "ledger/Database.h"

#include <sqlite3.h>

#include <cctype>

#include "ledger/Connection.h"
#include "ledger/Recordset.h"
#include "ledger/StoreError.h"

namespace quellat::ledger {
namespace {

struct KeyedQuery {
  std::string table;
  std::string sql;  // the query with the row identity as its first column
};

// Reads `sql` as "select * from TABLE ..." and asks for the row identity too, so that
// every row of the set can be read and written again by its identity.
KeyedQuery WithRowIdentity(std::string_view sql) {
  std::size_t at = 0;
  auto skipBlanks = [&] {
    while (at < sql.size() && std::isspace(static_cast<unsigned char>(sql[at]))) ++at;
  };
  auto word = [&](std::string_view expected) {
    skipBlanks();
    if (sql.size() - at < expected.size()) return false;
    for (std::size_t i = 0; i < expected.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(sql[at + i])) != expected[i]) return false;
    at += expected.size();
    return true;
  };
  if (!word("select") || !word("*") || !word("from"))
    throw StoreError(SQLITE_ERROR, "the store opens only \"select * from TABLE ...\": " + std::string(sql));
  skipBlanks();
  const std::size_t tableStart = at;
  while (at < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[at])) || sql[at] == '_'))
    ++at;
  if (at == tableStart)
    throw StoreError(SQLITE_ERROR, "no table named in: " + std::string(sql));
  return {std::string(sql.substr(tableStart, at - tableStart)),
          "select _rowid_, * from " + std::string(sql.substr(tableStart))};
}

}  // namespace

Database::Database(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}

Database::~Database() = default;

std::unique_ptr<Recordset> Database::OpenRecordset(std::string_view sql) {
  KeyedQuery query = WithRowIdentity(sql);
  sqlite3* db = connection_->Handle();
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, query.sql.c_str(), static_cast<int>(query.sql.size()), &raw,
                              nullptr);
  if (rc != SQLITE_OK) connection_->Fail(rc, sql);
  Statement stmt(raw);

  const int columns = sqlite3_column_count(raw);
  std::vector<std::string> fieldNames;
  for (int i = 1; i < columns; ++i) fieldNames.emplace_back(sqlite3_column_name(raw, i));

  std::vector<std::int64_t> rowIds;
  std::vector<FieldValue> firstRows;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    rowIds.push_back(sqlite3_column_int64(raw, 0));
    if (rowIds.size() <= Recordset::kRowsReadAtOpen)
      for (int i = 1; i < columns; ++i) firstRows.push_back(ColumnValue(raw, i));
  }
  if (rc != SQLITE_DONE) connection_->Fail(rc, sql);
  return std::make_unique<Recordset>(connection_, std::move(query.table), std::move(fieldNames),
                                     std::move(rowIds), std::move(firstRows));
}

void Database::BeginTrans() { connection_->Execute("begin immediate"); }

void Database::CommitTrans() { connection_->Execute("commit"); }

void Database::Rollback() { connection_->Execute("rollback"); }

bool Database::InTransaction() const {
  return sqlite3_get_autocommit(connection_->Handle()) == 0;
}

void Database::Close() { connection_->Close(); }

const std::string& Database::FileName() const { return connection_->FileName(); }

}  // namespace quellat::ledger
