#pragma once

#include "recalc/Operator.h"
#include "recalc/RunState.h"

namespace quellat::recalc {

// Walks the entries of member locals.accountNumber from state.startDate to
// state.cutoffDate in date order on state.dailyDb, keeping locals.runningTotal, and
// rewrites every later "BALFWD" entry with the total reached there. Leaves the query in
// state.ledgerSql and the set, at its end, in state.entrySet. Returns hasEntries: false
// when the member has no entry in the range, and then runningTotal is untouched.
// Requires state.dailyDb open. Throws StoreError from the store.
bool WalkMemberLedger(WindowState& state, GoLocals& locals, Operator& op,
                      LedgerWalkVariant variant);

}  // namespace quellat::recalc
