/*
 * Runs one press of Go from the questions to the outcome: the dialogue fills state and locals,
 * their accepted values become the run's parameters, and the run's outcome is translated for the
 * caller.
 */
#include "ui/dialogue/GoCommand.h"

#include <stdexcept>

#include "ui/dialogue/AskRunParameters.h"

namespace quellat::ui {

GoOutcome GoCommand(recalc::WindowState& state, recalc::Operator& op, const recalc::RunOptions& options,
                    recalc::RunReport* report) {
  recalc::GoLocals locals;  // nothing of an earlier press reaches this one
  if (AskRunParameters(state, locals, op) == DialogueResult::Stop) return GoOutcome::DialogueStopped;
  const recalc::RunParameters parameters{state.runMode, state.startDate, state.cutoffDate,
                                         locals.accountNumber};
  recalc::RunReport ran = recalc::RunRecalculation(parameters, state, locals, op, options);
  // Copied before the move below, which may leave ran without its contents.
  const recalc::RunOutcome outcome = ran.outcome;
  // A stopped dialogue or an exception from the run leaves the caller's report as it was.
  if (report) *report = std::move(ran);
  switch (outcome) {
    case recalc::RunOutcome::Done: return GoOutcome::Done;
    case recalc::RunOutcome::AccountMissing: return GoOutcome::AccountMissing;
    case recalc::RunOutcome::Stopped: return GoOutcome::RunStopped;
    case recalc::RunOutcome::Refused: return GoOutcome::RunRefused;
  }
  throw std::logic_error("RunRecalculation gave an outcome the Go command does not know");
}

}  // namespace quellat::ui
