#pragma once

#include <memory>
#include <string>

#include "ledger/SqlSession.h"

struct sqlite3;

namespace quellat::ledger {

// The SqlSession of an open SQLite file, which it owns and closes. Failures name
// `fileName` with what stands in the way (DescribeFailure).
std::shared_ptr<SqlSession> SqliteSessionOf(sqlite3* db, std::string fileName);

}  // namespace quellat::ledger
