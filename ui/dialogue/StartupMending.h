#pragma once

#include "recalc/Operator.h"
#include "recalc/RunState.h"

namespace quellat::ui {

// At start-up, before anything else is done: a run interrupted between its writes to the
// two files is mended from the journal, and the operator is told. Does nothing when there
// is no journal. A failure is told in one message; the next run tries again before it
// writes anything.
void MendInterruptedRunsAtStartup(recalc::WindowState& state, recalc::Operator& op);

}  // namespace quellat::ui
