#include "ui/dialogue/StartupMending.h"

#include "ledger/Journal.h"
#include "ledger/LedgerStore.h"
#include "ledger/StoreError.h"
#include "recalc/JournalMending.h"
#include "recalc/MessageText.h"
#include "ui/dialogue/RunFailureText.h"

namespace quellat::ui {

void MendInterruptedRunsAtStartup(recalc::WindowState& state, recalc::Operator& op,
                                  const ledger::StoreChoice& choice) {
  if (!ledger::JournalExists(choice)) return;
  std::string text;
  recalc::MessageStyle style = recalc::style::kInformation;
  std::unique_ptr<ledger::Journal> journal;
  try {
    journal = ledger::OpenJournal(choice);
    if (journal->PendingBatches().empty()) {
      recalc::MarkEndedRunsInterrupted(*journal);
      return;
    }
  } catch (const ledger::StoreError& error) {
    state.messageText =
        recalc::JoinLines({StoreFailureText(error), "",
                           "Quellat could not read its journal to see whether a run was interrupted."});
    op.Message(state.messageText, recalc::style::kCritical, std::nullopt);
    return;
  }
  try {
    std::unique_ptr<ledger::LedgerStore> store = ledger::OpenStore(choice);
    text = recalc::MendedRunsText(recalc::MendInterruptedRuns(*store, *journal));
    store->Close();
  } catch (const ledger::StoreError& error) {
    style = recalc::style::kCritical;
    text = recalc::JoinLines({StoreFailureText(error), "",
                              "The journal holds a run that was interrupted, and Quellat could",
                              "not mend it now. It tries again before the next run writes."});
  }
  if (text.empty()) return;
  state.messageText = text;
  op.Message(state.messageText, style, std::nullopt);
}

recalc::RunOptions RunOptionsFor(const ledger::StoreChoice& choice) {
  recalc::RunOptions options;
  options.openStore = [choice] { return ledger::OpenStore(choice); };
  options.openJournal = [choice] { return ledger::OpenJournal(choice); };
  return options;
}

}  // namespace quellat::ui
