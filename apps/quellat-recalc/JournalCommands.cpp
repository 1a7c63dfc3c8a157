#include "apps/quellat-recalc/JournalCommands.h"

#include <iostream>
#include <memory>
#include <string>

#include "apps/quellat-recalc/Diagnostic.h"
#include "apps/quellat-recalc/ExitCodes.h"
#include "ledger/backend/OpenBackend.h"
#include "recalc/JournalMending.h"
#include "recalc/UndoRun.h"

namespace quellat::apps {

int ShowHistory(const ledger::StoreChoice& choice) {
  if (!ledger::JournalExists(choice)) {
    std::cout << "No runs in the journal: there is no " << ledger::kJournalFile << " in this folder.\n";
    return kDone;
  }
  std::cout << recalc::HistoryText(ledger::OpenBackend(choice, ledger::BackendParts::Journal).journal->Runs());
  return kDone;
}

int Undo(std::optional<std::int64_t> run, const ledger::StoreChoice& choice) {
  if (!ledger::JournalExists(choice)) {
    WriteDiagnostic(std::cerr, "There is no run to undo: there is no " + std::string(ledger::kJournalFile) +
                                   " in this folder.");
    return kRefused;
  }
  ledger::Backend backend = ledger::OpenBackend(choice, ledger::BackendParts::StoreAndJournal);
  if (const auto live = recalc::LiveRun(*backend.journal)) {
    WriteDiagnostic(std::cerr,
                    "Run " + std::to_string(live->id) +
                        " of another Quellat is going on in this folder; undo once it has finished.");
    return kRefused;
  }
  recalc::UndoResult result;
  try {
    result = recalc::UndoRun(*backend.store, *backend.journal, run);
  } catch (const recalc::UndoRefused& refused) {
    WriteDiagnostic(std::cerr, refused.what());
    return kRefused;
  }
  backend.Close();
  std::cout << "Run " << result.run << " taken back by run " << result.undoRun << ": " << result.rowsRestored
            << " rows returned to their old values.\n";
  if (result.leftAlone.empty()) return kDone;
  std::cout << result.leftAlone.size()
            << " fields were changed by another program since the run and are left as they are:\n";
  for (const std::string& line : result.leftAlone) std::cout << "  " << line << '\n';
  return kUndoLeftFields;
}

}  // namespace quellat::apps
