#pragma once

#include <string>

#include "ledger/StoreError.h"
#include "recalc/RunRecalculation.h"

namespace quellat::ui {

// The one message after a run failed: the error's number and text, and what was stored.
std::string RunFailureText(const recalc::RunFailure& failure);

// The message when the store or journal failed outside a run (at start-up, an undo).
std::string StoreFailureText(const ledger::StoreError& error);

}  // namespace quellat::ui
