/*
 * Stops start-up while the marker file exists: the refusal goes into the window state and to the
 * operator as one message, and the caller learns from the result that it must end.
 */
#include "ui/dialogue/StartupGuard.h"

#include "ledger/RecordLayouts.h"
#include "recalc/MessageText.h"

namespace quellat::ui {

std::string MonthlyProcessingRefusalText() {
  return recalc::JoinLines({
      "You are in the middle of monthly processing.",
      "",
      "You must UNDO-MONTHLY before you attempt to adjust",
      "a member's balance. After changing the balance,",
      "you must generate monthly charges again.",
      "",
      "Quellat will now close.",
  });
}

bool RefuseWhileMonthlyProcessing(recalc::WindowState& state, recalc::Operator& op) {
  // Without the marker, neither state nor operator is touched.
  if (!op.FileExists(std::string(ledger::kMarkerFile))) return false;
  state.messageText = MonthlyProcessingRefusalText();
  op.Message(state.messageText, recalc::style::kCritical, "Oops...");
  return true;
}

}  // namespace quellat::ui
