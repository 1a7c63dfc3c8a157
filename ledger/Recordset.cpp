#include "ledger/Recordset.h"

#include <sqlite3.h>

#include <cctype>

#include "ledger/Connection.h"
#include "ledger/StoreError.h"

namespace quellat::ledger {

// Field names are looked up as SQL does, without regard to case.
std::size_t Recordset::NameHash::operator()(std::string_view name) const {
  std::size_t hash = 14695981039346656037ull;
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)))) * 1099511628211ull;
  return hash;
}

bool Recordset::NameEqual::operator()(std::string_view a, std::string_view b) const {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

Recordset::Recordset(std::shared_ptr<Connection> connection, std::string table,
                     std::vector<std::string> fieldNames, std::vector<std::int64_t> rowIds,
                     std::vector<FieldValue> firstRows)
    : connection_(std::move(connection)),
      table_(std::move(table)),
      fieldNames_(std::move(fieldNames)),
      rowIds_(std::move(rowIds)),
      firstRows_(std::move(firstRows)) {
  for (std::size_t i = 0; i < fieldNames_.size(); ++i) fieldIndex_.emplace(fieldNames_[i], i);
}

Recordset::~Recordset() = default;

std::int64_t Recordset::RecordCount() const {
  RequireOpen("RecordCount");
  return static_cast<std::int64_t>(rowIds_.size());
}

bool Recordset::Eof() const {
  RequireOpen("EOF");
  return position_ >= rowIds_.size();
}

const FieldValue& Recordset::Field(std::string_view field) const {
  RequireRow("reading a field");
  return CurrentRow()[FieldIndex(field)];
}

void Recordset::Edit() {
  RequireRow("Edit");
  editing_ = true;
  pending_.clear();
}

void Recordset::SetField(std::string_view field, FieldValue value) {
  RequireRow("setting a field");
  if (!editing_)
    throw StoreError(SQLITE_MISUSE, "a field of " + table_ + " was set without Edit");
  pending_.emplace_back(FieldIndex(field), std::move(value));
}

void Recordset::Update() {
  RequireRow("Update");
  if (!editing_) throw StoreError(SQLITE_MISUSE, "Update without Edit on " + table_);
  editing_ = false;
  if (pending_.empty()) return;

  std::string sql = "update " + QuotedName(table_) + " set ";
  for (std::size_t i = 0; i < pending_.size(); ++i)
    sql += (i ? ", " : "") + QuotedName(fieldNames_[pending_[i].first]) + " = ?";
  sql += " where _rowid_ = ?";

  {
    CachedStatement stmt = connection_->Cached(sql);
    int index = 1;
    for (const auto& [field, value] : pending_) BindValue(stmt.get(), index++, value);
    sqlite3_bind_int64(stmt.get(), index, rowIds_[position_]);
    int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_DONE) connection_->Fail(rc, sql);
  }
  if (sqlite3_changes(connection_->Handle()) == 0)
    ThrowRowGone();

  FieldValue* row = position_ < kRowsReadAtOpen ? &firstRows_[position_ * fieldNames_.size()]
                                               : laterRow_.data();
  for (auto& [field, value] : pending_) row[field] = std::move(value);
  pending_.clear();
}

void Recordset::MoveNext() {
  RequireRow("MoveNext");
  editing_ = false;
  ++position_;
  if (position_ >= kRowsReadAtOpen && position_ < rowIds_.size()) ReadRowByIdentity();
}

void Recordset::Close() {
  RequireOpen("Close");
  closed_ = true;
  rowIds_ = {};
  firstRows_ = {};
  laterRow_ = {};
}

std::size_t Recordset::FieldIndex(std::string_view field) const {
  auto found = fieldIndex_.find(field);
  if (found == fieldIndex_.end())
    throw StoreError(SQLITE_ERROR, "no such field: " + std::string(field) + " in table " + table_ +
                                       " of \"" + connection_->FileName() + "\"");
  return found->second;
}

const FieldValue* Recordset::CurrentRow() const {
  if (position_ < kRowsReadAtOpen) return &firstRows_[position_ * fieldNames_.size()];
  return laterRow_.data();
}

void Recordset::RequireOpen(std::string_view operation) const {
  if (closed_)
    throw StoreError(SQLITE_MISUSE, std::string(operation) + " on a closed set over " + table_);
}

void Recordset::RequireRow(std::string_view operation) const {
  RequireOpen(operation);
  if (position_ >= rowIds_.size())
    throw StoreError(SQLITE_MISUSE, std::string(operation) + " past the last row of " + table_);
}

void Recordset::ThrowRowGone() const {
  throw StoreError(SQLITE_NOTFOUND, "a row of " + table_ + " in \"" + connection_->FileName() +
                                        "\" was deleted by another program while Quellat used it");
}

void Recordset::ReadRowByIdentity() {
  CachedStatement stmt =
      connection_->Cached("select * from " + QuotedName(table_) + " where _rowid_ = ?");
  sqlite3_bind_int64(stmt.get(), 1, rowIds_[position_]);
  int rc = sqlite3_step(stmt.get());
  if (rc == SQLITE_DONE)
    ThrowRowGone();
  if (rc != SQLITE_ROW) connection_->Fail(rc, "reading a row of " + table_);
  laterRow_.clear();
  for (std::size_t i = 0; i < fieldNames_.size(); ++i)
    laterRow_.push_back(ColumnValue(stmt.get(), static_cast<int>(i)));
}

}  // namespace quellat::ledger
