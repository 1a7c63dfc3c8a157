/*
 * Wraps each newly opened Connection in a Database the caller owns; the one engine itself holds no
 * state.
 */
#include "ledger/Engine.h"

#include "ledger/Connection.h"
#include "ledger/Database.h"

namespace quellat::ledger {

std::unique_ptr<Database> Engine::OpenDatabase(std::string_view fileName) {
  return std::make_unique<Database>(Connection::Open(fileName));
}

void Engine::Idle(IdleOption) {}

Engine& DBEngine() {
  static Engine engine;
  return engine;
}

}  // namespace quellat::ledger
