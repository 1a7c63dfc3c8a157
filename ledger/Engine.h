#pragma once

#include <memory>
#include <string_view>

namespace quellat::ledger {

class Database;

enum class IdleOption { None, FreeLocks };

// The database engine: one per program (DBEngine()), created at its first use.
class Engine {
 public:
  // Opens `fileName`, relative to the working directory, shared and writable. Never
  // creates a file. Throws StoreError naming the file when it is missing (14), not an
  // SQLite database (26: an Access/Jet file is told apart), read-only (8) or locked (5).
  std::unique_ptr<Database> OpenDatabase(std::string_view fileName);

  // Finishes pending work and, with FreeLocks, releases read locks. Result sets here
  // read their rows when they open and keep no statement stepping, so no read lock
  // outlives the call that took it and there is never anything left to do.
  void Idle(IdleOption option = IdleOption::None);
};

// The program's one engine, created at the first call.
Engine& DBEngine();

}  // namespace quellat::ledger
