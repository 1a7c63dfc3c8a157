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

// The report file name that means standard output.
inline constexpr std::string_view kStandardOutput = "-";

// What the flags ask for, every value checked.
struct CommandLine {
  Command command = Command::Run;
  std::string directory;  // -C; empty: the working directory
  ledger::RunMode mode = ledger::RunMode::None;
  CommandLineAnswers answers;  // dates as YYYYMMDD
  bool preview = false;        // --preview, --dry-run
  bool quiet = false;
  std::string reportFile;         // --report; empty: none; "-": standard output
  std::string entriesFile;        // --report-entries; the same
  bool reportRunColumns = false;  // --report-run-columns: each line says which run it is of
  bool json = false;              // --json: the summary, the history or the undo as JSON on standard output
  std::string logFile;            // --log: the run's line appended here too
  std::optional<std::int64_t> undoRun;  // --undo RUN
  std::string grantee;                  // --setup-server LOGIN: whom the printed grants name
  std::string forgetBefore;             // --forget-runs-before DATE, as YYYYMMDD
  std::string masterDb;                 // --master-db; empty: quellat.ini, else master2.mdb
  std::string dailyDb;                  // --daily-db, given with --master-db

  // Standard output holds data (JSON, a report): the status lines go to standard error.
  bool DataOnStandardOutput() const {
    return json || reportFile == kStandardOutput || entriesFile == kStandardOutput;
  }
};

// Reads the flags. Returns the command line, or the exit code once help or the version
// is printed on `out`, or a usage error on `err`: unknown flags first, then whatever
// the flags parser refuses, then a value that is not a date or account number as written.
std::variant<CommandLine, int> ParseCommandLine(int argc, const char* const* argv, std::ostream& out,
                                                std::ostream& err);

}  // namespace quellat::apps
