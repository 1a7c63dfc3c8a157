#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ledger/FieldValue.h"

struct sqlite3_stmt;

namespace quellat::ledger {

class Connection;
class Database;

// The rows a query selected, as a keyed set: their identities are read when the set
// opens, so no statement stays open on the file between calls, and each row is read
// and written by its identity. Of the first rows, the fields that earlier sets over the
// same table were asked for are read at the same time; any other field, and a row
// further on, is read from the table when it is asked for or reached.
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
  friend class Database;

  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const;
  };
  struct NameEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };

  // A "select * from TABLE REST" text taken apart by Database::OpenRecordset.
  struct Query {
    std::string_view text;            // as given, to name the query in an error
    std::string table;
    std::string rest;                 // as given
    std::string parameterizedRest;    // with every literal made a parameter ...
    std::vector<FieldValue> literals;  // ... whose values these are
    bool reusable = false;            // parameterizedRest holds no literal at all
  };

  // Which fields earlier sets of the same table and columns have read.
  struct FieldsRead {
    std::vector<char> read;
    std::size_t rows = 0;  // read at open by the last set, to make room for as many
  };

  // Reads the identities of the rows the query selects and, of the first kRowsReadAtOpen
  // of them, the fields that earlier sets of the same table and columns were asked for:
  // a walk needs three fields of the sixteen an entry has. A field left out is read with
  // its row, by identity, when it is asked for; from then on sets read it at open too.
  Recordset(std::shared_ptr<Connection> connection, const Query& query);
  void ReadRows(sqlite3_stmt* stmt, std::string_view sql);

  std::size_t FieldIndex(std::string_view field) const;
  void RequireOpen(std::string_view operation) const;
  void RequireRow(std::string_view operation) const;
  // The current row, whole, into wholeRow_.
  void ReadRowByIdentity() const;
  // Writes the pending values into the current row of the table.
  void Store();
  [[noreturn]] void ThrowRowGone() const;

  std::shared_ptr<Connection> connection_;
  std::string table_;
  std::vector<std::string> fieldNames_;
  std::unordered_map<std::string, std::size_t, NameHash, NameEqual> fieldIndex_;
  // A name looked up lately, with a copy of its text to tell it from another name later
  // put at the same address.
  struct RecentName {
    const char* data = nullptr;
    std::size_t size = 0;
    std::array<char, 32> text{};
    std::size_t index = 0;
  };
  mutable std::array<RecentName, 16> recentNames_{};
  std::vector<std::int64_t> rowIds_;
  // The values read at open, rowWidth_ fields per row; slot_[field] is the field's place
  // in a row, or -1 when it was left out.
  std::vector<FieldValue> firstRows_;
  std::size_t rowWidth_ = 0;
  std::vector<int> slot_;
  std::shared_ptr<FieldsRead> fieldsRead_;  // empty: the set learns nothing
  // The current row read whole, when it lies beyond the rows read at open or when a field
  // left out was asked for; wholeRowAt_ is its position + 1, 0 for none.
  mutable std::vector<FieldValue> wholeRow_;
  mutable std::size_t wholeRowAt_ = 0;
  std::size_t position_ = 0;
  bool editing_ = false;
  std::vector<std::pair<std::size_t, FieldValue>> pending_;
  // The statement of the last Update, kept for the same fields' next one; it stays
  // prepared while the file is open.
  std::vector<std::size_t> updateFields_;
  std::vector<bool> updateZeros_;
  std::string updateSql_;
  sqlite3_stmt* updateStmt_ = nullptr;
  bool closed_ = false;
};

}  // namespace quellat::ledger
