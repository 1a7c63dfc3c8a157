/*
 * Hands the given backend and options to RunRecalculation with window state and locals made afresh
 * on each call, so that no run starts from what another left in them.
 */
#include "tests/support/Runs.h"

#include "tests/support/ScriptedOperator.h"

namespace quellat::testing {

recalc::RunReport RunAllAccounts(ledger::BackendOpener backend, recalc::RunOptions options) {
  const recalc::RunParameters parameters{ledger::RunMode::AllAccounts, 20050400, 20050532, 0};
  recalc::WindowState state;
  state.runMode = ledger::RunMode::AllAccounts;
  recalc::GoLocals locals;
  ScriptedOperator op;
  options.openBackend = std::move(backend);
  return recalc::RunRecalculation(parameters, state, locals, op, options);
}

}  // namespace quellat::testing
