/*
 * Mends interrupted runs at start-up in two steps and turns a store choice into run options. The
 * journal is first opened alone, and store and journal together only if it shows pending batches
 * or a run going on. Store errors in either step become a message and do not reach the caller.
 */
#include "ui/dialogue/StartupMending.h"

#include "ledger/StoreError.h"
#include "ledger/backend/OpenBackend.h"
#include "recalc/JournalMending.h"
#include "recalc/MessageText.h"
#include "ui/dialogue/RunFailureText.h"

namespace quellat::ui {

void MendInterruptedRunsAtStartup(recalc::WindowState& state, recalc::Operator& op,
                                  const ledger::StoreChoice& choice) {
  if (!ledger::JournalExists(choice)) return;
  std::string text;
  recalc::MessageStyle style = recalc::style::kInformation;
  try {
    // A look first, which needs neither the billing files nor the lock.
    ledger::Backend look = ledger::OpenBackend(choice, ledger::BackendParts::Journal);
    if (look.journal->PendingBatches().empty() && !recalc::RunGoingOn(*look.journal)) return;
  } catch (const ledger::StoreError& error) {
    state.messageText =
        recalc::JoinLines({StoreFailureText(error), "",
                           "Quellat could not read its journal to see whether a run was interrupted."});
    op.Message(state.messageText, recalc::style::kCritical, std::nullopt);
    // With an unreadable journal the mending is not tried, so the operator gets one message and
    // not two.
    return;
  }
  // `look` ended with its try block, so its backend is gone before the journal is opened again.
  try {
    ledger::Backend backend = ledger::OpenBackend(choice, ledger::BackendParts::StoreAndJournal);
    // Another Quellat at work holds the lock: what the journal shows pending is its own.
    if (!backend.lock) return;
    text = recalc::MendedRunsText(recalc::MendInterruptedRuns(*backend.store, *backend.journal));
    backend.Close();
  } catch (const ledger::StoreError& error) {
    style = recalc::style::kCritical;
    text = recalc::JoinLines({StoreFailureText(error), "",
                              "The journal holds a run that was interrupted, and Quellat could",
                              "not mend it now. It tries again before the next run writes."});
  }
  // Mending can end with nothing to tell, and then no empty box is shown.
  if (text.empty()) return;
  state.messageText = text;
  op.Message(state.messageText, style, std::nullopt);
}

recalc::RunOptions RunOptionsFor(const ledger::StoreChoice& choice) {
  recalc::RunOptions options;
  options.openBackend = ledger::BackendOf(choice);
  options.journalKeepDays = choice.journalKeepDays;
  return options;
}

}  // namespace quellat::ui
