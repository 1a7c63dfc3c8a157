#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ledger/FieldValue.h"

namespace quellat::ledger {

class Connection;

// The rows a query selected, as a keyed set: their identities are read when the set
// opens, so no statement stays open on the file between calls, and each row is read
// and written by its identity. The first rows' values are read at the same time; a row
// further on is read when the set reaches it.
class Recordset {
 public:
  // Rows whose values are read when the set opens; a member's ledger fits many times.
  static constexpr std::size_t kRowsReadAtOpen = 4096;

  Recordset(std::shared_ptr<Connection> connection, std::string table,
            std::vector<std::string> fieldNames, std::vector<std::int64_t> rowIds,
            std::vector<FieldValue> firstRows);
  ~Recordset();
  Recordset(const Recordset&) = delete;
  Recordset& operator=(const Recordset&) = delete;

  // The number of rows the query selected; 0 means none.
  std::int64_t RecordCount() const;
  // True when the set stands past its last row, at once for a set without rows.
  bool Eof() const;
  // The value of `field` in the current row; valid until the set moves, is changed or
  // is closed. Requires !Eof(). Throws StoreError when the table has no such field.
  const FieldValue& Field(std::string_view field) const;

  // Edit, then SetField for each field to change, then Update stores the changes in the
  // table at once (within the open transaction, if any); the set stays on the row.
  // SetField requires Edit; Update without Edit throws.
  void Edit();
  void SetField(std::string_view field, FieldValue value);
  void Update();

  // Moves to the next row or past the last. Requires !Eof().
  void MoveNext();
  // Closes the set; every call after it throws StoreError.
  void Close();

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const;
  };
  struct NameEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };

  std::size_t FieldIndex(std::string_view field) const;
  const FieldValue* CurrentRow() const;
  void RequireOpen(std::string_view operation) const;
  void RequireRow(std::string_view operation) const;
  void ReadRowByIdentity();
  [[noreturn]] void ThrowRowGone() const;

  std::shared_ptr<Connection> connection_;
  std::string table_;
  std::vector<std::string> fieldNames_;
  std::unordered_map<std::string, std::size_t, NameHash, NameEqual> fieldIndex_;
  std::vector<std::int64_t> rowIds_;
  std::vector<FieldValue> firstRows_;  // kRowsReadAtOpen rows at most, field by field
  std::vector<FieldValue> laterRow_;   // the current row when it lies beyond them
  std::size_t position_ = 0;
  bool editing_ = false;
  std::vector<std::pair<std::size_t, FieldValue>> pending_;
  bool closed_ = false;
};

}  // namespace quellat::ledger
