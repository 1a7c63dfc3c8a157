#pragma once

#include "ledger/Backend.h"
#include "recalc/RunRecalculation.h"

namespace quellat::testing {

// An all-accounts run from 20050400 to the end of May 2005 on `backend`, with a scripted
// operator that answers nothing.
recalc::RunReport RunAllAccounts(ledger::BackendOpener backend, recalc::RunOptions options = {});

}  // namespace quellat::testing
