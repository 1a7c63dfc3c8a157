// quellat-recalc: the recalculation run from the command line, with the window's
// dialogue, checks and refusals, its answers taken from the flags; a preview and change
// reports; and the journal's history and undo.
#include <filesystem>
#include <iostream>
#include <system_error>

#include "apps/quellat-recalc/CommandLine.h"
#include "apps/quellat-recalc/CommandLineOperator.h"
#include "apps/quellat-recalc/CommandLineValues.h"
#include "apps/quellat-recalc/Diagnostic.h"
#include "apps/quellat-recalc/ExitCodes.h"
#include "apps/quellat-recalc/JournalCommands.h"
#include "apps/quellat-recalc/RunCommand.h"
#include "apps/quellat-recalc/StopSignals.h"
#include "ledger/RecordLayouts.h"
#include "ledger/StoreChoice.h"
#include "ledger/StoreError.h"
#include "ledger/backend/OpenBackend.h"
#include "recalc/RunState.h"
#include "ui/dialogue/RunFailureText.h"
#include "ui/dialogue/StartupGuard.h"
#include "ui/dialogue/StartupMending.h"

namespace {

using namespace quellat::apps;

// --history and --undo: the journal's commands, whose answer is on standard output.
int RunJournalCommand(const CommandLine& line, const quellat::ledger::StoreChoice& choice) {
  CommandLineOperator op({}, line.json ? std::cerr : std::cout, std::cerr);
  quellat::recalc::WindowState state;
  int exitCode;
  if (line.command == Command::History) {
    // Looking writes nothing; an interrupted run is mended first unless monthly
    // processing is in progress, so that the list shows how it ended.
    if (!op.FileExists(std::string(quellat::ledger::kMarkerFile)))
      quellat::ui::MendInterruptedRunsAtStartup(state, op, choice);
    exitCode = ShowHistory(line, choice);
  } else {
    if (quellat::ui::RefuseWhileMonthlyProcessing(state, op)) return kRefused;
    // Before anything is written: the first Ctrl-C stops the undo after a whole batch.
    InstallStopSignals();
    quellat::ui::MendInterruptedRunsAtStartup(state, op, choice);
    exitCode = Undo(line, choice);
  }
  if (!std::cout.flush()) {
    WriteDiagnostic(std::cerr, "Standard output could not be written (a full disk or a closed pipe).");
    return kOutputFailed;
  }
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  const auto parsed = ParseCommandLine(argc, argv, std::cout, std::cerr);
  if (const int* exitCode = std::get_if<int>(&parsed)) return *exitCode;
  const CommandLine& line = std::get<CommandLine>(parsed);

  if (!line.directory.empty()) {
    std::error_code error;
    std::filesystem::current_path(line.directory, error);
    if (error) {
      WriteDiagnostic(std::cerr,
                      RefusalText("-C", line.directory, "cannot work in this folder: " + error.message()));
      return kUsage;
    }
  }
  // The flags name the databases, else quellat.ini in the folder, else the SQLite files.
  // Settings that cannot be read or are refused are a usage error: nothing is opened.
  quellat::ledger::StoreChoice choice;
  try {
    choice = quellat::ledger::ReadStoreChoice();
    if (!line.masterDb.empty()) {
      choice.master = line.masterDb;
      choice.daily = line.dailyDb;
    }
    quellat::ledger::CheckStoreChoice(choice);
  } catch (const quellat::ledger::StoreError& error) {
    WriteDiagnostic(std::cerr, quellat::ui::StoreFailureText(error));
    return kUsage;
  }
  try {
    if (line.command == Command::Run) return RunFromCommandLine(line, choice);
    if (line.command == Command::SetupServer) return SetUpServer(choice, line.grantee);
    if (line.command == Command::ForgetRuns) return ForgetRuns(line.forgetBefore, choice);
    return RunJournalCommand(line, choice);
  } catch (const quellat::ledger::StoreError& error) {
    const std::string hint = error.Number() == quellat::ledger::kCannotOpen
                                 ? quellat::apps::MissingFilesHint(choice)
                                 : std::string();
    WriteDiagnostic(std::cerr, quellat::ui::StoreFailureText(error) + hint);
    return kDatabaseFailure;
  }
}
