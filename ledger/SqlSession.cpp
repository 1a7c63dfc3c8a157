/*
 * Builds the placeholder text; `type` goes into the SQL as given, unquoted.
 */
#include "ledger/SqlSession.h"

namespace quellat::ledger {

std::string ParameterOf(SqlEngine engine, std::string_view type) {
  if (engine == SqlEngine::PostgreSQL) return "cast(? as " + std::string(type) + ")";
  return "?";
}

}  // namespace quellat::ledger
