#include "apps/quellat-recalc/JournalCommands.h"

#include <iostream>
#include <string>

#include "apps/quellat-recalc/Diagnostic.h"
#include "apps/quellat-recalc/ExitCodes.h"
#include "apps/quellat-recalc/StopSignals.h"
#include "ledger/backend/OpenBackend.h"
#include "recalc/JournalMending.h"
#include "recalc/UndoRun.h"
#include "ui/dialogue/JournalDialogue.h"

namespace quellat::apps {
namespace {

// A terminal's wording of an undo: every field left is named, one a line, so that a
// person or a script can go through all of them.
std::string TakenBackLines(const recalc::UndoResult& undo) {
  std::string text = "Run " + std::to_string(undo.run) +
                     (undo.stopped ? " partly taken back by run " : " taken back by run ") +
                     std::to_string(undo.undoRun) + ": " + std::to_string(undo.rowsRestored) +
                     " rows returned to their old values.\n";
  if (undo.leftAlone.empty()) return text;
  text += std::to_string(undo.leftAlone.size()) +
          " fields were changed by another program since the run and are left as they are:\n";
  for (const std::string& line : undo.leftAlone) text += "  " + line + '\n';
  return text;
}

}  // namespace

int ShowHistory(const ledger::StoreChoice& choice) {
  std::cout << ui::HistoryOrAbsenceText(choice);
  return kDone;
}

int Undo(std::optional<std::int64_t> run, const ledger::StoreChoice& choice) {
  ui::TakenBack done;
  try {
    done = ui::TakeBackRun(run, choice, StopSignalReceived);
  } catch (const recalc::UndoRefused& refused) {
    WriteDiagnostic(std::cerr, refused.what());
    return kRefused;
  }
  // The start mended what it found; a run interrupted since is mended here, and told too.
  if (const std::string mended = recalc::MendedRunsText(done.mended); !mended.empty())
    WriteDiagnostic(std::cerr, mended);
  std::cout << TakenBackLines(done.undo);
  if (done.undo.stopped) {
    WriteDiagnostic(std::cerr,
                    "The undo was stopped after a whole batch: " + std::to_string(done.undo.rowsRestored) +
                        " rows are back at their old values, the rest as run " +
                        std::to_string(done.undo.run) + " wrote them. Undo run " +
                        std::to_string(done.undo.run) + " again to take back the rest.");
    return kStopped;
  }
  return done.undo.leftAlone.empty() ? kDone : kUndoLeftFields;
}

int ForgetRuns(const std::string& date, const ledger::StoreChoice& choice) {
  std::int64_t dropped = 0;
  try {
    dropped = ui::ForgetRunsBefore(date, choice);
  } catch (const recalc::UndoRefused& refused) {
    WriteDiagnostic(std::cerr, refused.what());
    return kRefused;
  }
  std::cout << dropped << (dropped == 1 ? " run" : " runs") << " that started before " << date
            << " dropped from the journal.\n";
  return kDone;
}

int SetUpServer(const ledger::StoreChoice& choice, const std::string& grantee) {
  if (!choice.OnServer()) {
    WriteDiagnostic(
        std::cerr,
        "--setup-server makes the journal's tables on a database server: name it with "
        "--master-db and --daily-db, or in quellat.ini. Beside the billing files the journal is " +
            std::string(ledger::kJournalFile) + ", which the first run makes.");
    return kUsage;
  }
  std::cout << "The journal's tables in daily's database: " << ledger::SetUpServerJournal(choice) << ".\n"
            << "Give the billing login its rights, as the tables' owner:\n";
  for (const ledger::Grant& grant : ledger::ServerGrants(grantee))
    std::cout << "  " << grant.sql << ";  -- in "
              << (grant.database == ledger::BillingFile::Master ? "master2" : "daily") << "'s database\n";
  return kDone;
}

}  // namespace quellat::apps
