#pragma once

#include "recalc/Operator.h"
#include "recalc/RunRecalculation.h"
#include "recalc/RunState.h"

namespace quellat::ui {

enum class GoOutcome {
  Done,             // the run ended with "Done."
  DialogueStopped,  // a value was refused or the operator gave up; nothing was opened
  AccountMissing,   // single-account run: the account is not in ar
  RunStopped,       // the operator asked to end the program during the run
  RunRefused,       // another Quellat is running in this folder
};

// What pressing Go does: AskRunParameters, then RunRecalculation with the accepted values.
// A RunFailure from the run reaches the caller after the run's closing steps. When the
// run started, `report`, if given, receives what RunRecalculation reported.
GoOutcome GoCommand(recalc::WindowState& state, recalc::Operator& op, const recalc::RunOptions& options = {},
                    recalc::RunReport* report = nullptr);

}  // namespace quellat::ui
