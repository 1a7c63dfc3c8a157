/*
 * Adds two scalar functions, fix and left$, to one SQLite connection, so query text can call them
 * only on a handle that has been through the registration at the end.
 */
#include "ledger/sqlite/SqlFunctions.h"

#include <sqlite3.h>

#include <cmath>

namespace quellat::ledger {
namespace {

// Truncates toward zero, so -2.7 gives -2, not -3. Text that reads as a number counts as one
// ("12.5" gives 12.0); other text and blobs end the query with an error.
void Fix(sqlite3_context* context, int, sqlite3_value** args) {
  switch (sqlite3_value_numeric_type(args[0])) {
    case SQLITE_NULL: sqlite3_result_null(context); return;
    case SQLITE_INTEGER: sqlite3_result_int64(context, sqlite3_value_int64(args[0])); return;
    case SQLITE_FLOAT: sqlite3_result_double(context, std::trunc(sqlite3_value_double(args[0]))); return;
    default: sqlite3_result_error(context, "fix needs a number", -1);
  }
}

// A text's first n characters, counted as characters, not bytes. A field without a
// value gives the empty text: it begins with no "*", so a single-account walk takes it.
void Left(sqlite3_context* context, int, sqlite3_value** args) {
  if (sqlite3_value_type(args[1]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  sqlite3_int64 count = sqlite3_value_int64(args[1]);
  if (count < 0) {
    sqlite3_result_error(context, "left$ needs a count of 0 or more", -1);
    return;
  }
  const unsigned char* text = sqlite3_value_text(args[0]);
  if (text == nullptr) {
    sqlite3_result_text(context, "", 0, SQLITE_STATIC);
    return;
  }
  // Asked after sqlite3_value_text, since that call may convert the value and change its byte
  // length.
  int length = sqlite3_value_bytes(args[0]);
  int end = 0;
  // Each pass takes a lead byte and its UTF-8 continuation bytes: "né5" with count 2 stops at end
  // = 3. A count past the end gives the whole text.
  for (sqlite3_int64 taken = 0; end < length && taken < count; ++taken) {
    ++end;
    while (end < length && (text[end] & 0xC0) == 0x80) ++end;
  }
  sqlite3_result_text(context, reinterpret_cast<const char*>(text), end, SQLITE_TRANSIENT);
}

}  // namespace

// Returns the first failing code; left$ is not tried when fix fails.
int RegisterSqlFunctions(sqlite3* db) {
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  int rc = sqlite3_create_function(db, "fix", 1, flags, nullptr, Fix, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_create_function(db, "left$", 2, flags, nullptr, Left, nullptr, nullptr);
  return rc;
}

}  // namespace quellat::ledger
