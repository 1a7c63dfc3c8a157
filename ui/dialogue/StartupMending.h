#pragma once

#include "ledger/StoreChoice.h"
#include "recalc/Operator.h"
#include "recalc/RunRecalculation.h"
#include "recalc/RunState.h"

namespace quellat::ui {

// At start-up, before anything else is done: a run interrupted between its writes to the
// two files is mended from the journal, and the operator is told. Does nothing when there
// is no journal. A failure is told in one message; the next run tries again before it
// writes anything. `choice` says where the billing tables and the journal are.
void MendInterruptedRunsAtStartup(recalc::WindowState& state, recalc::Operator& op,
                                  const ledger::StoreChoice& choice = {});

// Run options that open the store and the journal `choice` names.
recalc::RunOptions RunOptionsFor(const ledger::StoreChoice& choice);

}  // namespace quellat::ui
