// quellat-recalc: the recalculation run from the command line, with the window's
// dialogue, checks and refusals, its answers taken from the flags; and the journal's
// history and undo.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <map>

#include "apps/quellat-recalc/CommandLineOperator.h"
#include "ledger/Journal.h"
#include "ledger/LedgerStore.h"
#include "ledger/RecordLayouts.h"
#include "ledger/StoreError.h"
#include "recalc/JournalMending.h"
#include "recalc/UndoRun.h"
#include "ui/dialogue/GoCommand.h"
#include "ui/dialogue/RunFailureText.h"
#include "ui/dialogue/StartupGuard.h"
#include "ui/dialogue/StartupMending.h"

namespace {

using quellat::ledger::RunMode;

enum ExitCode { kDone = 0, kRefused = 1, kUsage = 2, kDatabaseFailure = 3, kUndoLeftFields = 4 };

const std::map<std::string, RunMode> kModes = {
    {"single", RunMode::SingleAccount},
    {"all", RunMode::AllAccounts},
    {"master", RunMode::MasterAccounts},
    {"sub", RunMode::SubAccounts},
};

int ShowHistory() {
  if (!quellat::ledger::JournalFileExists()) {
    std::cout << "No runs in the journal: there is no " << quellat::ledger::kJournalFile
              << " in this folder.\n";
    return kDone;
  }
  std::cout << quellat::recalc::HistoryText(quellat::ledger::OpenJournalFile()->Runs());
  return kDone;
}

int Undo(std::optional<std::int64_t> run) {
  if (!quellat::ledger::JournalFileExists()) {
    std::cerr << "There is no run to undo: there is no " << quellat::ledger::kJournalFile
              << " in this folder.\n";
    return kRefused;
  }
  std::unique_ptr<quellat::ledger::Journal> journal = quellat::ledger::OpenJournalFile();
  if (const auto live = quellat::recalc::LiveRun(*journal)) {
    std::cerr << "Run " << live->id << " of another Quellat is going on in this folder; undo "
              << "once it has finished.\n";
    return kRefused;
  }
  std::unique_ptr<quellat::ledger::LedgerStore> store = quellat::ledger::OpenSqliteStore();
  quellat::recalc::UndoResult result;
  try {
    result = quellat::recalc::UndoRun(*store, *journal, run);
  } catch (const quellat::recalc::UndoRefused& refused) {
    std::cerr << refused.what() << '\n';
    return kRefused;
  }
  store->Close();
  std::cout << "Run " << result.run << " taken back by run " << result.undoRun << ": "
            << result.rowsRestored << " rows returned to their old values.\n";
  if (result.leftAlone.empty()) return kDone;
  std::cout << result.leftAlone.size()
            << " fields were changed by another program since the run and are left as they are:\n";
  for (const std::string& line : result.leftAlone) std::cout << "  " << line << '\n';
  return kUndoLeftFields;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Recalculates members' balance forward in master2.mdb and daily.mdb, as the "
               "Quellat window does; lists and takes back earlier runs.",
               "quellat-recalc"};
  app.footer(
      "Each member processed prints \"# NUMBER\"; the run ends with \"Done.\". Messages go to\n"
      "standard error with their titles. A run that writes keeps a journal in\n"
      "quellat-journal.db beside the billing files.\n\n"
      "Exit codes:\n"
      "  0  the run ended with \"Done.\" and nothing was refused\n"
      "  1  a value was refused or given up (empty, 0, or no --account), the account does\n"
      "     not exist, mstr2bak.mdb shows monthly processing in progress, another Quellat\n"
      "     is running in this folder, or there is nothing to undo\n"
      "  2  usage error\n"
      "  3  database failure: the number and text are printed, with how many members are\n"
      "     stored; every other member is untouched, and running again finishes the run\n"
      "  4  --undo left fields that another program changed since the run (they are listed)");
  std::string directory;
  std::string mode;
  quellat::apps::CommandLineAnswers answers;
  std::string undoRun;
  app.add_option("-C", directory, "work in DIR, the folder holding the billing files")
      ->check(CLI::ExistingDirectory);
  CLI::Option* modeOption = app.add_option("--mode", mode, "the kind of run: single, all, master or sub")
                                ->check(CLI::IsMember({"single", "all", "master", "sub"}));
  CLI::Option* startOption =
      app.add_option("--start", answers.start, "the starting date as typed, e.g. 20050400");
  CLI::Option* cutoffOption =
      app.add_option("--cutoff", answers.cutoff, "the cutoff date as typed, e.g. 20051031");
  app.add_option("--account", answers.account, "the member number (single only)");
  app.add_flag("--keep-start-day", answers.keepStartDay,
               "answer Yes when the starting date's day is not 00 (else it becomes 00)");
  app.add_flag("--zero-if-empty", answers.zeroIfEmpty,
               "answer Yes to zeroing a single account that has no transactions");
  bool history = false;
  CLI::Option* historyOption = app.add_flag("--history", history, "list the runs the journal holds");
  CLI::Option* undoOption =
      app.add_option("--undo", undoRun, "take back the last run that changed anything and is not undone yet, or run RUN")
          ->expected(0, 1)
          ->check(CLI::Validator(
              [](std::string& text) {
                const bool digits = !text.empty() && text.size() < 19 &&
                                    text.find_first_not_of("0123456789") == std::string::npos;
                return digits ? std::string() : "RUN is a run's number, as --history lists it";
              },
              "RUN"))
          ->option_text("[RUN]");
  historyOption->excludes(undoOption);
  for (CLI::Option* option : {modeOption, startOption, cutoffOption}) {
    historyOption->excludes(option);
    undoOption->excludes(option);
  }
  try {
    app.parse(argc, argv);
    if (!*historyOption && !*undoOption && !(*modeOption && *startOption && *cutoffOption))
      throw CLI::RequiredError("--mode, --start and --cutoff (or --history or --undo)");
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? kDone : kUsage;
  }

  if (!directory.empty()) std::filesystem::current_path(directory);

  quellat::apps::CommandLineOperator op(answers, std::cout, std::cerr);
  quellat::recalc::WindowState state;
  try {
    if (*historyOption) {
      // Looking writes nothing; an interrupted run is mended first unless monthly
      // processing is in progress, so that the list shows how it ended.
      if (!op.FileExists(std::string(quellat::ledger::kMarkerFile)))
        quellat::ui::MendInterruptedRunsAtStartup(state, op);
      return ShowHistory();
    }
    if (quellat::ui::RefuseWhileMonthlyProcessing(state, op)) return kRefused;
    quellat::ui::MendInterruptedRunsAtStartup(state, op);
    if (*undoOption) {
      if (undoRun.empty()) return Undo(std::nullopt);
      return Undo(std::stoll(undoRun));
    }
    state.runMode = kModes.at(mode);
    return quellat::ui::GoCommand(state, op) == quellat::ui::GoOutcome::Done ? kDone : kRefused;
  } catch (const quellat::recalc::RunFailure& failure) {
    std::cerr << quellat::ui::RunFailureText(failure) << '\n';
    return kDatabaseFailure;
  } catch (const quellat::ledger::StoreError& error) {
    std::cerr << quellat::ui::StoreFailureText(error) << '\n';
    return kDatabaseFailure;
  }
}
