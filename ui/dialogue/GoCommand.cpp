#include "ui/dialogue/GoCommand.h"

#include <stdexcept>

#include "ui/dialogue/AskRunParameters.h"

namespace quellat::ui {

GoOutcome GoCommand(recalc::WindowState& state, recalc::Operator& op,
                    const recalc::RunOptions& options) {
  recalc::GoLocals locals;  // nothing of an earlier press reaches this one
  if (AskRunParameters(state, locals, op) == DialogueResult::Stop)
    return GoOutcome::DialogueStopped;
  switch (recalc::RunRecalculation(state, locals, op, options)) {
    case recalc::RunOutcome::Done: return GoOutcome::Done;
    case recalc::RunOutcome::AccountMissing: return GoOutcome::AccountMissing;
    case recalc::RunOutcome::Stopped: return GoOutcome::RunStopped;
  }
  throw std::logic_error("RunRecalculation gave an outcome the Go command does not know");
}

}  // namespace quellat::ui
