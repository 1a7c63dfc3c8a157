#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>

#include "apps/quellat-recalc/CommandLineOperator.h"
#include "ledger/RunMode.h"

namespace quellat::apps {

enum class Command { Run, History, Undo, SetupServer, ForgetRuns };

// What the flags ask for, every value checked.
struct CommandLine {
  Command command = Command::Run;
  std::string directory;  // -C; empty: the working directory
  ledger::RunMode mode = ledger::RunMode::None;
  CommandLineAnswers answers;  // dates as YYYYMMDD
  bool preview = false;
  bool quiet = false;
  std::string reportFile;               // --report; empty: none
  std::string entriesFile;              // --report-entries; empty: none
  std::optional<std::int64_t> undoRun;  // --undo RUN
  std::string grantee;                  // --setup-server LOGIN: whom the printed grants name
  std::string forgetBefore;             // --forget-runs-before DATE, as YYYYMMDD
  std::string masterDb;                 // --master-db; empty: quellat.ini, else master2.mdb
  std::string dailyDb;                  // --daily-db, given with --master-db
};

// Reads the flags. Returns the command line, or the exit code once help or the version
// is printed on `out`, or a usage error on `err`: unknown flags first, then whatever
// the flags parser refuses, then a value that is not a date or account number as written.
std::variant<CommandLine, int> ParseCommandLine(int argc, const char* const* argv, std::ostream& out,
                                                std::ostream& err);

}  // namespace quellat::apps
