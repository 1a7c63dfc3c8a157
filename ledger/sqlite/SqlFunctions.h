#pragma once

struct sqlite3;

namespace quellat::ledger {

// Gives the connection the functions the query texts use: fix (a number truncated
// toward zero) and left$ (the first n characters of a text).
int RegisterSqlFunctions(sqlite3* db);

}  // namespace quellat::ledger
