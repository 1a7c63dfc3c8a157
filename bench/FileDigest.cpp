/*
 * Reduces each row of the two tables to one 64-bit number, so that the states of the files before
 * and after a run can be held in memory and compared cheaply. DigestFiles reads both tables
 * through read-only connections, in row-identity order. The comparisons pair rows by their
 * position in the vectors and so depend on that order. RowsChanged treats unequal row counts as an
 * error, while Differences reports them as a result.
 */
#include "bench/FileDigest.h"

#include <sqlite3.h>

#include <cstring>
#include <stdexcept>

namespace quellat::bench {
namespace {

class RowHash {
 public:
  void Add(std::uint64_t word) {
    // The multiplication carries differences only towards the higher bits; the shift brings them
    // back down. Each step builds on the last, so the same words in another order give another
    // hash.
    hash_ = (hash_ ^ word) * 0x9E3779B97F4A7C15ull;
    hash_ ^= hash_ >> 29;
  }
  void AddBytes(const unsigned char* bytes, int length) {
    // The length goes in first because the last word is padded with zeros: without it "ab" and
    // "ab" followed by a zero byte would hash alike. Eleven bytes add 11, then a word of eight
    // bytes, then one of three bytes and five zeros. With length 0 the pointer is not touched, so
    // it may be null.
    Add(static_cast<std::uint64_t>(length));
    for (int at = 0; at < length; at += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes + at, static_cast<std::size_t>(length - at < 8 ? length - at : 8));
      Add(word);
    }
  }
  std::uint64_t Value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

std::vector<std::uint64_t> DigestTable(const std::filesystem::path& file, const std::string& table) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails, and it has to be closed all the
    // same.
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + file.string());
  }
  sqlite3_stmt* stmt = nullptr;
  // The row identity is selected as a column of its own, so it enters the digest like any field.
  // Ordering by it makes the positions of two reads comparable.
  const std::string sql = "select _rowid_, * from " + table + " order by _rowid_";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    const std::string message = sqlite3_errmsg(db);
    sqlite3_close(db);
    throw std::runtime_error(file.string() + ": " + message);
  }
  std::vector<std::uint64_t> rows;
  const int columns = sqlite3_column_count(stmt);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    RowHash hash;
    for (int column = 0; column < columns; ++column) {
      const int type = sqlite3_column_type(stmt, column);
      // With the type mixed in, the integer 1, the real 1.0 and the text "1" give different
      // digests. For a null the type is all there is to add.
      hash.Add(static_cast<std::uint64_t>(type));
      switch (type) {
        case SQLITE_INTEGER: hash.Add(static_cast<std::uint64_t>(sqlite3_column_int64(stmt, column))); break;
        case SQLITE_FLOAT: {
          const double value = sqlite3_column_double(stmt, column);
          std::uint64_t bits = 0;
          // The exact bits are hashed, so reals are compared without any tolerance.
          std::memcpy(&bits, &value, sizeof bits);
          hash.Add(bits);
          break;
        }
        case SQLITE_NULL: break;
        default:
          hash.AddBytes(static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column)),
                        sqlite3_column_bytes(stmt, column));
      }
    }
    rows.push_back(hash.Value());
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  // Checked after the cleanup, so that a read broken off by an error is not taken for a shorter
  // table.
  if (rc != SQLITE_DONE) throw std::runtime_error("cannot read " + table + " of " + file.string());
  return rows;
}

std::string TableDifferences(const char* table, const std::vector<std::uint64_t>& expected,
                             const std::vector<std::uint64_t>& actual) {
  if (expected.size() != actual.size())
    return std::string(table) + " has " + std::to_string(actual.size()) + " rows, not " +
           std::to_string(expected.size());
  std::size_t differing = 0;
  std::size_t first = 0;
  // The equal sizes make `i` valid in both. For {7, 8, 9} against {7, 5, 4} two rows differ and
  // `first` stays 1, reported as row 2: a position counted from 1, not a row identity.
  for (std::size_t i = 0; i < expected.size(); ++i)
    if (expected[i] != actual[i] && differing++ == 0) first = i;
  if (differing == 0) return "";
  return std::string(table) + ": " + std::to_string(differing) + " rows differ, the first at row " +
         std::to_string(first + 1) + " in row-identity order";
}

}  // namespace

FilesDigest DigestFiles(const std::filesystem::path& dir) {
  return {DigestTable(dir / "master2.mdb", "ar"), DigestTable(dir / "daily.mdb", "armonthly")};
}

std::int64_t RowsChanged(const FilesDigest& before, const FilesDigest& after) {
  // Rows are paired by position, so one added or removed row would shift all those after it and
  // make the count meaningless.
  if (before.ar.size() != after.ar.size() || before.armonthly.size() != after.armonthly.size())
    throw std::logic_error("rows were added or removed: no run does that");
  auto changed = [](const std::vector<std::uint64_t>& was, const std::vector<std::uint64_t>& is) {
    std::int64_t rows = 0;
    for (std::size_t i = 0; i < was.size(); ++i) rows += was[i] != is[i];
    return rows;
  };
  return changed(before.ar, after.ar) + changed(before.armonthly, after.armonthly);
}

std::string Differences(const FilesDigest& expected, const FilesDigest& actual) {
  std::string text = TableDifferences("ar", expected.ar, actual.ar);
  const std::string entries = TableDifferences("armonthly", expected.armonthly, actual.armonthly);
  if (!text.empty() && !entries.empty()) text += "; ";
  return text + entries;
}

}  // namespace quellat::bench
