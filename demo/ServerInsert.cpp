#include "demo/ServerInsert.h"

#include <string_view>
#include <utility>

#include "ledger/NumberText.h"
#include "ledger/odbc/OdbcConnection.h"

namespace quellat::demo {
namespace {

using ledger::FieldValue;
using ledger::odbc::Connection;

std::string NameList(const std::vector<ServerColumn>& columns) {
  std::string names;
  for (const ServerColumn& column : columns) names += (names.empty() ? "" : ", ") + column.name;
  return names;
}

// Every SQLite library takes this many parameters a statement (SQLITE_MAX_VARIABLE_NUMBER
// before 3.32 raised it).
constexpr std::size_t kSqliteParameters = 999;

// Rows as a multi-row values list, each value a bound parameter, at most `maxParameters`
// a statement. A chunk's statement is prepared once and kept; only the last chunk of a
// table has a length of its own.
class BoundRowsInsert final : public ServerInsert {
 public:
  BoundRowsInsert(Connection& connection, std::string table, std::vector<ServerColumn> columns,
                  std::size_t maxParameters)
      : connection_(connection),
        table_(std::move(table)),
        columns_(std::move(columns)),
        rowsPerStatement_(std::max<std::size_t>(1, maxParameters / columns_.size())) {
    one_ = "(";
    for (std::size_t i = 0; i < columns_.size(); ++i)
      one_ += (i ? ", " : "") + ledger::odbc::Parameter(connection_, columns_[i].type);
    one_ += ")";
    values_.reserve(rowsPerStatement_ * columns_.size());
  }

  void Add(const std::vector<FieldValue>& row) override {
    values_.insert(values_.end(), row.begin(), row.end());
    if (values_.size() == rowsPerStatement_ * columns_.size()) Finish();
  }

  void Finish() override {
    if (values_.empty()) return;
    const std::size_t rows = values_.size() / columns_.size();
    std::string sql = "insert into " + table_ + " (" + NameList(columns_) + ") values ";
    for (std::size_t r = 0; r < rows; ++r) sql += (r ? ", " : "") + one_;
    ledger::odbc::Statement& insert = connection_.Prepared(sql);
    insert.BindAll(0, values_);
    insert.Execute("filling " + table_);
    values_.clear();
  }

 private:
  Connection& connection_;
  std::string table_;
  std::vector<ServerColumn> columns_;
  std::size_t rowsPerStatement_;
  std::string one_;
  std::vector<FieldValue> values_;
};

// A chunk's text: few enough statements that their round trips do not count, small
// enough that the driver's copies of it stay small.
constexpr std::size_t kChunkBytes = 1 << 20;

// Appends `text` to `out` in double quotes, each quote and backslash in it escaped by a
// backslash, as an array element and a row's field are quoted alike.
void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

// Appends `value` as a field of a row's text, as the engine reads it into the field's
// type: nothing for a null, a number in its shortest exact digits (as a bound number is
// sent), a text quoted.
void AppendField(std::string& row, const FieldValue& value) {
  switch (value.kind()) {
    case FieldValue::Kind::Null: return;
    case FieldValue::Kind::Integer: row += std::to_string(value.integer()); return;
    case FieldValue::Kind::Real: row += ledger::NumberText(value.real()); return;
    case FieldValue::Kind::Text: AppendQuoted(row, value.text()); return;
    case FieldValue::Kind::Blob: {
      // bytea's text form: \x and two hex digits a byte.
      static constexpr char kHex[] = "0123456789abcdef";
      std::string hex = "\\x";
      for (const unsigned char byte : value.text()) hex += {kHex[byte >> 4], kHex[byte & 15]};
      AppendQuoted(row, hex);
      return;
    }
  }
}

// PostgreSQL: a chunk's rows as the text of one array of the table's row type, the one
// parameter of its statement, expanded with unnest. The server reads a row's text in one
// pass (about twice as fast as an array for each column), and any number of rows costs one
// parameter.
class RowArrayInsert final : public ServerInsert {
 public:
  RowArrayInsert(Connection& connection, std::string table, std::vector<ServerColumn> columns)
      : connection_(connection),
        table_(std::move(table)),
        sql_("insert into " + table_ + " select * from unnest(cast(? as " + table_ + "[]))"),
        columns_(columns.size()) {
    array_ = "{";
  }

  void Add(const std::vector<FieldValue>& row) override {
    row_.clear();
    row_ += '(';
    for (std::size_t i = 0; i < columns_; ++i) {
      if (i) row_ += ',';
      AppendField(row_, row[i]);
    }
    row_ += ')';
    if (array_.size() > 1) array_ += ',';
    AppendQuoted(array_, row_);
    if (array_.size() >= kChunkBytes) Finish();
  }

  void Finish() override {
    if (array_.size() == 1) return;
    array_ += '}';
    ledger::odbc::Statement& insert = connection_.Prepared(sql_);
    insert.Bind(0, FieldValue::Text(std::move(array_)));
    insert.Execute("filling " + table_);
    array_.clear();
    array_ += '{';
  }

 private:
  Connection& connection_;
  std::string table_;
  std::string sql_;
  std::size_t columns_;
  std::string row_;
  std::string array_;
};

}  // namespace

std::unique_ptr<ServerInsert> ServerInsert::For(Connection& connection, std::string table,
                                                std::vector<ServerColumn> columns) {
  if (connection.engine() == ledger::odbc::Engine::PostgreSQL)
    return std::make_unique<RowArrayInsert>(connection, std::move(table), std::move(columns));
  return std::make_unique<BoundRowsInsert>(connection, std::move(table), std::move(columns),
                                           kSqliteParameters);
}

}  // namespace quellat::demo
