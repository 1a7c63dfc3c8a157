/*
 * Walks the rows of one table that a query selects, and edits them in place by row id. Opening
 * notes the id of every row but keeps values only for the first kRowsReadAtOpen rows, and for a
 * reusable query only of the fields that earlier sets of the same shape were asked for. Field
 * answers from those values where it can and otherwise reads the whole current row by its id. A
 * change goes through Edit, SetField and Update in that order, and MoveNext steps on until Eof.
 */
#include "ledger/Recordset.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include "ledger/Connection.h"
#include "ledger/StoreError.h"

namespace quellat::ledger {
namespace {

// Field names are looked up as SQL does, without regard to case; SQL folds only ASCII.
char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Borrows the statement of `sql`; a refusal names the query as the caller gave it.
CachedStatement Borrow(Connection& connection, const std::string& sql, std::string_view text) {
  connection.Handle();  // a closed file says so itself
  try {
    return connection.Cached(sql);
  } catch (const StoreError& error) {
    connection.Fail(error.Number(), text);
  }
}

void BindLiterals(sqlite3_stmt* stmt, const std::vector<FieldValue>& literals) {
  // SQLite numbers its parameters from 1, so literals[0] goes to parameter 1.
  for (std::size_t i = 0; i < literals.size(); ++i)
    BindValue(stmt, static_cast<int>(i) + 1, literals[i]);
}

// The values of columns `first` to `end` - 1 of the statement's row.
void AppendColumns(std::vector<FieldValue>& values, sqlite3_stmt* stmt, int first, int end) {
  for (int column = first; column < end; ++column) values.push_back(ColumnValue(stmt, column));
}

}  // namespace

std::size_t Recordset::NameHash::operator()(std::string_view name) const {
  // FNV-1a over the folded characters. It must fold exactly as NameEqual does, or two spellings of
  // one field, such as "BalFwd" and "balfwd", would compare equal but hash apart and not be found.
  std::size_t hash = 14695981039346656037ull;
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(FoldCase(c))) * 1099511628211ull;
  return hash;
}

bool Recordset::NameEqual::operator()(std::string_view a, std::string_view b) const {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

// Takes rows that were read elsewhere. `firstRows` must hold all the fields of each row, row after
// row in the order of `rowIds`, for the first kRowsReadAtOpen rows or for all when there are
// fewer, because Field computes places in it without a check. fieldsRead_ stays unset, so these
// sets teach later ones nothing.
Recordset::Recordset(std::shared_ptr<Connection> connection, std::string table,
                     std::vector<std::string> fieldNames, std::vector<std::int64_t> rowIds,
                     std::vector<FieldValue> firstRows)
    : connection_(std::move(connection)),
      table_(std::move(table)),
      fieldNames_(std::move(fieldNames)),
      rowIds_(std::move(rowIds)),
      firstRows_(std::move(firstRows)) {
  for (std::size_t i = 0; i < fieldNames_.size(); ++i) {
    fieldIndex_.emplace(fieldNames_[i], i);
    slot_.push_back(static_cast<int>(i));
  }
  rowWidth_ = fieldNames_.size();
}

Recordset::Recordset(std::shared_ptr<Connection> connection, const Query& query)
    : connection_(std::move(connection)), table_(query.table) {
  auto takeFieldNames = [&](sqlite3_stmt* stmt) {
    const int columns = sqlite3_column_count(stmt);
    // Column 0 is _rowid_, which is no field of the set, so the names begin at column 1.
    for (int i = 1; i < columns; ++i) {
      fieldNames_.emplace_back(sqlite3_column_name(stmt, i));
      fieldIndex_.emplace(fieldNames_.back(), fieldNames_.size() - 1);
    }
  };

  if (!query.reusable) {
    // A text whose values could not all be made parameters is prepared for this set alone,
    // and the set reads every field at open.
    const std::string sql = "select _rowid_, * from " + query.table + query.rest;
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(connection_->Handle(), sql.c_str(),
                                      static_cast<int>(sql.size()), &raw, nullptr);
    if (rc != SQLITE_OK) connection_->Fail(rc, query.text);
    // Owns the statement from here on, so it is released even when ReadRows throws. After a failed
    // prepare there is nothing to release, as SQLite then leaves the pointer null.
    Statement stmt(raw);
    takeFieldNames(raw);
    rowWidth_ = fieldNames_.size();
    for (std::size_t i = 0; i < fieldNames_.size(); ++i) slot_.push_back(static_cast<int>(i));
    ReadRows(raw, query.text);
    return;
  }

  // The whole statement is only looked at, for the names of the fields.
  CachedStatement whole = Borrow(
      *connection_, "select _rowid_, * from " + query.table + query.parameterizedRest, query.text);
  takeFieldNames(whole.get());

  // Kept for the program's life; the store is used from one thread.
  static std::unordered_map<std::string, std::shared_ptr<FieldsRead>> earlierSets;
  // The field names are part of the key, so a table of the same name with other fields gets a
  // record of its own, and read[i] always fits fieldNames_[i].
  std::string shape = table_;
  for (const std::string& name : fieldNames_) shape += '\n' + name;
  auto [found, first] = earlierSets.try_emplace(std::move(shape));
  if (first)
    found->second = std::make_shared<FieldsRead>(FieldsRead{std::vector<char>(fieldNames_.size(), 0)});
  fieldsRead_ = found->second;

  std::string columns = "select _rowid_";
  // -1 marks a field this set holds no values of. With fields a, b, c and d of which b and d were
  // asked for before, slot_ becomes -1, 0, -1, 1 and each row takes two values. The first set of a
  // shape selects only the row ids, and its fields are read row by row on demand.
  slot_.assign(fieldNames_.size(), -1);
  for (std::size_t i = 0; i < fieldNames_.size(); ++i) {
    if (!fieldsRead_->read[i]) continue;
    slot_[i] = static_cast<int>(rowWidth_++);
    columns += ", " + QuotedName(fieldNames_[i]);
  }
  CachedStatement some =
      Borrow(*connection_, columns + " from " + query.table + query.parameterizedRest, query.text);
  BindLiterals(some.get(), query.literals);
  // The size is a guess from the row count of the last set of this shape; a wrong guess costs only
  // memory or a reallocation.
  firstRows_.reserve(std::min(fieldsRead_->rows, kRowsReadAtOpen) * rowWidth_);
  ReadRows(some.get(), query.text);
  fieldsRead_->rows = rowIds_.size();
}

void Recordset::ReadRows(sqlite3_stmt* stmt, std::string_view sql) {
  const int end = 1 + static_cast<int>(rowWidth_);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    rowIds_.push_back(sqlite3_column_int64(stmt, 0));
    // The id is already counted here, so row number kRowsReadAtOpen is the last one whose values
    // are kept.
    if (rowIds_.size() <= kRowsReadAtOpen) AppendColumns(firstRows_, stmt, 1, end);
  }
  // An error ends the loop as the last row does; without this check a failed read would pass for a
  // shorter set.
  if (rc != SQLITE_DONE) connection_->Fail(rc, sql);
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

// The reference points into the set's own storage, which a later read of another row, Update or
// Close can change; copy a value that must outlast them.
const FieldValue& Recordset::Field(std::string_view field) const {
  RequireRow("reading a field");
  const std::size_t index = FieldIndex(field);
  // The record is shared by the sets of this shape, so the next one opened selects this field from
  // the start.
  if (fieldsRead_) fieldsRead_->read[index] = 1;
  // The values lie row after row: at position 3 with rowWidth_ 2 and slot 1 the value is number 3
  // * 2 + 1 = 7.
  if (position_ < kRowsReadAtOpen && slot_[index] >= 0)
    return firstRows_[position_ * rowWidth_ + static_cast<std::size_t>(slot_[index])];
  if (wholeRowAt_ != position_ + 1) ReadRowByIdentity();
  return wholeRow_[index];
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
  // Editing ends before the row is stored, so after a failed Store a new Edit is needed, and that
  // drops the pending values.
  editing_ = false;
  if (pending_.empty()) return;
  Store();

  // The set shows the values as set; a field it holds no value of is read from the table.
  for (auto& [field, value] : pending_) {
    if (position_ < kRowsReadAtOpen && slot_[field] >= 0)
      firstRows_[position_ * rowWidth_ + static_cast<std::size_t>(slot_[field])] = value;
    // A row may be held in both places, and Field can answer from either, so both get the new
    // value.
    if (wholeRowAt_ == position_ + 1) wholeRow_[field] = value;
  }
  pending_.clear();
}

void Recordset::Store() {
  // A zero is written into the statement's text, not bound: a rewrite sets six fields
  // to zero, and binding costs more than the rest of the update's own work here.
  auto isZero = [](const FieldValue& value) {
    // Only an integer zero counts; a real 0.0 is bound, which hands it over with its own kind.
    return value.kind() == FieldValue::Kind::Integer && value.integer() == 0;
  };
  // The last statement serves again only for the same fields in the same order with zeros in the
  // same places. Setting a to 5 and b to 0 gives "a = ?, b = 0"; a next row with b at 7 needs
  // another text.
  bool sameStatement = updateStmt_ && updateFields_.size() == pending_.size();
  for (std::size_t i = 0; sameStatement && i < pending_.size(); ++i)
    sameStatement = updateFields_[i] == pending_[i].first && updateZeros_[i] == isZero(pending_[i].second);
  if (!sameStatement) {
    updateFields_.clear();
    updateZeros_.clear();
    updateSql_ = "update " + QuotedName(table_) + " set ";
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      updateFields_.push_back(pending_[i].first);
      updateZeros_.push_back(isZero(pending_[i].second));
      updateSql_ += (i ? ", " : "") + QuotedName(fieldNames_[pending_[i].first]) +
                    (updateZeros_.back() ? " = 0" : " = ?");
    }
    updateSql_ += " where _rowid_ = ?";
    updateStmt_ = connection_->Cached(updateSql_).get();
  }

  {
    // The connection keeps its statements until the file is closed, which Handle() tells.
    connection_->Handle();
    CachedStatement stmt(updateStmt_);
    // Zeros take no parameter, so the index moves only for bound values and ends at the row id's:
    // for 5, 0, 7 the values are parameters 1 and 2 and the row id is 3.
    int index = 1;
    for (std::size_t i = 0; i < pending_.size(); ++i)
      if (!updateZeros_[i]) BindValue(stmt.get(), index++, pending_[i].second);
    sqlite3_bind_int64(stmt.get(), index, rowIds_[position_]);
    int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_DONE) connection_->Fail(rc, updateSql_);
  }
  // SQLite counts a matched row even when its values stay the same, so 0 means that no row has
  // this id any more.
  if (sqlite3_changes(connection_->Handle()) == 0)
    ThrowRowGone();
}

void Recordset::MoveNext() {
  RequireRow("MoveNext");
  // Moving on drops an edit that was not stored; the next row needs an Edit of its own.
  editing_ = false;
  ++position_;
  // Rows past the first kRowsReadAtOpen are read on arrival, so a row deleted since opening throws
  // here, with the position already moved.
  if (position_ >= kRowsReadAtOpen && position_ < rowIds_.size()) ReadRowByIdentity();
}

void Recordset::Close() {
  RequireOpen("Close");
  closed_ = true;
  rowIds_ = {};
  firstRows_ = {};
  wholeRow_ = {};
  updateStmt_ = nullptr;
}

std::size_t Recordset::FieldIndex(std::string_view field) const {
  // Callers name fields with the same constant texts entry after entry: the index last
  // found for the same text at the same address is taken without hashing the name.
  RecentName& recent = recentNames_[(reinterpret_cast<std::uintptr_t>(field.data()) >> 3) %
                                    recentNames_.size()];
  // The address alone is not enough, since a buffer can hold another name later, so the text is
  // compared too.
  if (recent.data == field.data() && recent.size == field.size() &&
      std::memcmp(recent.text.data(), field.data(), field.size()) == 0)
    return recent.index;
  auto found = fieldIndex_.find(field);
  if (found == fieldIndex_.end())
    throw StoreError(SQLITE_ERROR, "no such field: " + std::string(field) + " in table " + table_ +
                                       " of \"" + connection_->FileName() + "\"");
  // A longer name is not remembered and is looked up by hash each time, which keeps the comparison
  // above within the stored text.
  if (field.size() <= recent.text.size()) {
    recent.data = field.data();
    recent.size = field.size();
    std::memcpy(recent.text.data(), field.data(), field.size());
    recent.index = found->second;
  }
  return found->second;
}

void Recordset::RequireOpen(std::string_view operation) const {
  if (closed_)
    throw StoreError(SQLITE_MISUSE, std::string(operation) + " on a closed set over " + table_);
}

void Recordset::RequireRow(std::string_view operation) const {
  // Close empties the row ids, so this must come first for a closed set to be reported as closed
  // and not as past its last row.
  RequireOpen(operation);
  if (position_ >= rowIds_.size())
    throw StoreError(SQLITE_MISUSE, std::string(operation) + " past the last row of " + table_);
}

void Recordset::ThrowRowGone() const {
  throw StoreError(SQLITE_NOTFOUND, "a row of " + table_ + " in \"" + connection_->FileName() +
                                        "\" was deleted by another program while Quellat used it");
}

// Gives the row as the table holds it now, which may be newer than what the set read at open.
void Recordset::ReadRowByIdentity() const {
  CachedStatement stmt =
      connection_->Cached("select * from " + QuotedName(table_) + " where _rowid_ = ?");
  sqlite3_bind_int64(stmt.get(), 1, rowIds_[position_]);
  int rc = sqlite3_step(stmt.get());
  if (rc == SQLITE_DONE)
    ThrowRowGone();
  if (rc != SQLITE_ROW) connection_->Fail(rc, "reading a row of " + table_);
  wholeRow_.clear();
  // This query selects no _rowid_, so fields start at column 0 and wholeRow_ is indexed by field,
  // not by slot_.
  AppendColumns(wholeRow_, stmt.get(), 0, static_cast<int>(fieldNames_.size()));
  // Kept as position + 1, the form Field and Update compare with. A read that throws above leaves
  // the earlier row and its mark in place.
  wholeRowAt_ = position_ + 1;
}

}  // namespace quellat::ledger
