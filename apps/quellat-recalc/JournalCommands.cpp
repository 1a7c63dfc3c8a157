/*
 * Carries out the journal's commands outside a recalculation: listing runs, taking one back,
 * dropping old ones and making the server's tables. Each command leaves the journal work to the ui
 * and ledger layers and returns an exit code. Results go to standard output and refusals to
 * standard error; an undo with --json also puts its plain wording on standard error, so that
 * standard output holds just the JSON document. Undo is the one with a progress line, a stop check
 * and a log entry.
 */
#include "apps/quellat-recalc/JournalCommands.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "apps/quellat-recalc/CommandLineValues.h"
#include "apps/quellat-recalc/Diagnostic.h"
#include "apps/quellat-recalc/ExitCodes.h"
#include "apps/quellat-recalc/JsonOutput.h"
#include "apps/quellat-recalc/ProgressLine.h"
#include "apps/quellat-recalc/RunLog.h"
#include "apps/quellat-recalc/StopSignals.h"
#include "ledger/backend/OpenBackend.h"
#include "recalc/JournalMending.h"
#include "recalc/RunSummary.h"
#include "recalc/UndoRun.h"
#include "ui/dialogue/JournalDialogue.h"
#include "ui/dialogue/RunFailureText.h"

namespace quellat::apps {
namespace {

// A terminal's wording of an undo: every field left is named, one a line, so that a
// person or a script can go through all of them.
std::string TakenBackLines(const recalc::UndoResult& undo) {
  std::string text = "Run " + std::to_string(undo.run) +
                     (undo.stopped ? " partly taken back by run " : " taken back by run ") +
                     std::to_string(undo.undoRun) + ": " + recalc::CountText(undo.rowsRestored) +
                     " rows returned to their old values.\n";
  if (undo.leftAlone.empty()) return text;
  text += recalc::CountText(static_cast<std::int64_t>(undo.leftAlone.size())) +
          " fields were changed by another program since the run and are left as they are:\n";
  for (const std::string& line : undo.leftAlone) text += "  " + line + '\n';
  return text;
}

}  // namespace

int ShowHistory(const CommandLine& line, const ledger::StoreChoice& choice) {
  if (!line.json) {
    std::cout << ui::HistoryOrAbsenceText(choice);
    return kDone;
  }
  // Without a list of runs the JSON is an empty array, so a reader still gets a document.
  std::cout << HistoryJson(ui::JournalRuns(choice).value_or(std::vector<ledger::RunRecord>()));
  return kDone;
}

int Undo(const CommandLine& line, const ledger::StoreChoice& choice) {
  std::error_code error;
  const std::string where =
      choice.OnServer() ? "on the server" : "in " + std::filesystem::current_path(error).string();
  // Names the run in the log entry of an undo that fails, when there is no result to take its
  // number from.
  const std::string which = line.undoRun ? "run " + std::to_string(*line.undoRun) : "the last run";
  ProgressLine progress(std::cerr, isatty(STDERR_FILENO) == 1);
  ui::TakenBack done;
  try {
    done = ui::TakeBackRun(
        line.undoRun, choice,
        [&progress](const ui::UndoProgress& shown) { progress.Show(ui::UndoProgressText(shown)); },
        StopSignalReceived);
  } catch (const recalc::UndoRefused& refused) {
    // The progress line is erased first; the message would otherwise be written onto the end of
    // it.
    progress.End();
    WriteDiagnostic(std::cerr, refused.what());
    LogRun(LogLevel::Warning, "undo of " + which + " " + where + ": refused, " + refused.what(),
           line.logFile);
    return kRefused;
  } catch (const ledger::StoreError& failure) {
    progress.End();
    LogRun(LogLevel::Failed, "undo of " + which + " " + where + ": failed, " + ui::StoreFailureText(failure),
           line.logFile);
    // Logged here, where the run's name is known, then passed on: the message and the exit code
    // are left to the caller.
    throw;
  }
  progress.End();
  // The start mended what it found; a run interrupted since is mended here, and told too.
  if (const std::string mended = recalc::MendedRunsText(done.mended); !mended.empty())
    WriteDiagnostic(std::cerr, mended);
  int exitCode = done.undo.leftAlone.empty() ? kDone : kUndoLeftFields;
  // A stop outweighs fields left alone: with both, the exit code is 130, not 4.
  if (done.undo.stopped) exitCode = kStopped;
  if (line.json) {
    std::cout << UndoJson(done);
    std::string lines = TakenBackLines(done.undo);
    // TakenBackLines ends each line it writes, so the text is not empty and pop_back takes a line
    // end.
    lines.pop_back();  // the line end WriteDiagnostic gives
    WriteDiagnostic(std::cerr, lines);
  } else {
    std::cout << TakenBackLines(done.undo);
  }
  if (done.undo.stopped)
    WriteDiagnostic(std::cerr,
                    "The undo was stopped after a whole batch: " + recalc::CountText(done.undo.rowsRestored) +
                        " rows are back at their old values, the rest as run " +
                        std::to_string(done.undo.run) + " wrote them. Undo run " +
                        std::to_string(done.undo.run) + " again to take back the rest.");
  const std::string logged = "undo of run " + std::to_string(done.undo.run) + " by run " +
                             std::to_string(done.undo.undoRun) + " " + where + ": " +
                             recalc::CountText(done.undo.rowsRestored) + " rows restored, " +
                             recalc::CountText(static_cast<std::int64_t>(done.undo.leftAlone.size())) +
                             " fields left. Exit code " + std::to_string(exitCode) + ".";
  // A log that cannot be written is told but leaves the exit code as it is, since the undo itself
  // has been done.
  if (const std::string whyNot =
          LogRun(exitCode == kDone ? LogLevel::Done : LogLevel::Warning, logged, line.logFile);
      !whyNot.empty())
    WriteDiagnostic(std::cerr, RefusalText("--log", line.logFile, "cannot be written: " + whyNot));
  return exitCode;
}

int ForgetRuns(const std::string& date, const ledger::StoreChoice& choice) {
  std::int64_t dropped = 0;
  try {
    // A refusal becomes exit code 1; other exceptions go on to the caller.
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
  // Nothing is made on this path: without a server the command is a usage error, exit code 2.
  if (!choice.OnServer()) {
    WriteDiagnostic(
        std::cerr,
        "--setup-server makes the journal's tables on a database server: name it with "
        "--master-db and --daily-db, or in quellat.ini. Beside the billing files the journal is " +
            std::string(ledger::kJournalFile) + ", which the first run makes.");
    return kUsage;
  }
  // The call that makes the tables is part of this statement; should it throw, no grants are
  // printed.
  std::cout << "The journal's tables in daily's database: " << ledger::SetUpServerJournal(choice) << ".\n"
            << "Give the billing login its rights, as the tables' owner:\n";
  // Each statement is printed with the database it belongs to, as the two can differ; none is run
  // here.
  for (const ledger::Grant& grant : ledger::ServerGrants(grantee))
    std::cout << "  " << grant.sql << ";  -- in "
              << (grant.database == ledger::BillingFile::Master ? "master2" : "daily") << "'s database\n";
  return kDone;
}

}  // namespace quellat::apps
