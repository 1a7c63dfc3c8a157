#pragma once

#include <string>
#include <string_view>

#include "ledger/odbc/OdbcConnection.h"

namespace quellat::ledger::odbc {

// A query text of the billing layout with its Access functions written in the engine's
// own SQL, so that nothing need be created in the database first:
//   fix(x)       truncation toward zero: trunc(x) on PostgreSQL, cast(x as integer) on
//                SQLite (both give -2 for -2.5 and null for null);
//   left$(s, n)  the first n characters, a null taken as the empty text, as the SQLite
//                store's own function gives it: left(coalesce(cast(s as text), ''), n) on
//                PostgreSQL, substr(coalesce(s, ''), 1, n) on SQLite.
// Names inside quotes (strings, quoted identifiers) are left as they are; the functions'
// names are matched in any case. Throws StoreError(1) for a call without its ")".
std::string InEngineSql(std::string_view accessSql, Engine engine);

}  // namespace quellat::ledger::odbc
