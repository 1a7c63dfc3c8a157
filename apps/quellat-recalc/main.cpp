// quellat-recalc: the recalculation run from the command line, with the window's
// dialogue, checks and refusals, its answers taken from the flags.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <map>

#include "apps/quellat-recalc/CommandLineOperator.h"
#include "ledger/StoreError.h"
#include "ui/dialogue/GoCommand.h"
#include "ui/dialogue/StartupGuard.h"

namespace {

using quellat::ledger::RunMode;

enum ExitCode { kDone = 0, kRefused = 1, kUsage = 2, kDatabaseFailure = 3 };

const std::map<std::string, RunMode> kModes = {
    {"single", RunMode::SingleAccount},
    {"all", RunMode::AllAccounts},
    {"master", RunMode::MasterAccounts},
    {"sub", RunMode::SubAccounts},
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Recalculates members' balance forward in master2.mdb and daily.mdb, as the "
               "Quellat window does.",
               "quellat-recalc"};
  app.footer(
      "Each member processed prints \"# NUMBER\"; the run ends with \"Done.\". Messages go to\n"
      "standard error with their titles.\n\n"
      "Exit codes:\n"
      "  0  the run ended with \"Done.\" and nothing was refused\n"
      "  1  a value was refused or given up (empty, 0, or no --account), the account does\n"
      "     not exist, or mstr2bak.mdb shows monthly processing in progress\n"
      "  2  usage error\n"
      "  3  database failure (missing, locked or damaged file): the number and text are\n"
      "     printed; members already recalculated keep their new balances, the rest are\n"
      "     untouched");
  std::string directory;
  std::string mode;
  quellat::apps::CommandLineAnswers answers;
  app.add_option("-C", directory, "work in DIR, the folder holding the billing files")
      ->check(CLI::ExistingDirectory);
  app.add_option("--mode", mode, "the kind of run: single, all, master or sub")
      ->required()
      ->check(CLI::IsMember({"single", "all", "master", "sub"}));
  app.add_option("--start", answers.start, "the starting date as typed, e.g. 20050400")->required();
  app.add_option("--cutoff", answers.cutoff, "the cutoff date as typed, e.g. 20051031")->required();
  app.add_option("--account", answers.account, "the member number (single only)");
  app.add_flag("--keep-start-day", answers.keepStartDay,
               "answer Yes when the starting date's day is not 00 (else it becomes 00)");
  app.add_flag("--zero-if-empty", answers.zeroIfEmpty,
               "answer Yes to zeroing a single account that has no transactions");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? kDone : kUsage;
  }

  if (!directory.empty()) std::filesystem::current_path(directory);

  quellat::apps::CommandLineOperator op(answers, std::cout, std::cerr);
  quellat::recalc::WindowState state;
  if (quellat::ui::RefuseWhileMonthlyProcessing(state, op)) return kRefused;
  state.runMode = kModes.at(mode);
  try {
    return quellat::ui::GoCommand(state, op) == quellat::ui::GoOutcome::Done ? kDone : kRefused;
  } catch (const quellat::ledger::StoreError& error) {
    std::cerr << "Database error " << error.Number() << ": " << error.Text() << '\n'
              << "The run has stopped. Members already recalculated keep their new balances;\n"
                 "the others are untouched. Mend the cause and run again.\n";
    return kDatabaseFailure;
  }
}
