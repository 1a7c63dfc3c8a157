#include "apps/quellat-recalc/CommandLine.h"

#include <CLI/CLI.hpp>

#include <ostream>
#include <string_view>
#include <vector>

#include "apps/quellat-recalc/CommandLineValues.h"
#include "apps/quellat-recalc/Diagnostic.h"
#include "apps/quellat-recalc/ExitCodes.h"
#include "recalc/RunKinds.h"

namespace quellat::apps {
namespace {

constexpr const char* kFooter =
    "Each member processed prints \"# NUMBER\" on standard output (not with --quiet); the run\n"
    "ends with \"Done.\" and a summary of what it changed. Messages go to standard error, each\n"
    "beginning \"quellat-recalc: \". A run that writes keeps a journal in quellat-journal.db\n"
    "beside the billing files. --preview writes nothing, not even the journal. Report files\n"
    "are written as FILE.partial and renamed to FILE when the run ends. The first Ctrl-C\n"
    "(SIGINT or SIGTERM) stops the run after the member in progress; a second one ends the\n"
    "program at once. Dates are YYYYMMDD or YYYY-MM-DD; file names after -C are read in DIR.\n\n"
    "Exit codes:\n"
    "  0    the run ended with \"Done.\" and nothing was refused\n"
    "  1    the window's checks refused the dates (start after cutoff, cutoff outside 2000\n"
    "       to 2049), the account does not exist, mstr2bak.mdb shows monthly processing in\n"
    "       progress, another Quellat is at work in this folder, there is nothing to undo,\n"
    "       or the journal belongs to other files (or to files from before the run)\n"
    "  2    usage error: an unknown flag, a value that is no date or account number as\n"
    "       written, a folder that cannot be entered, a report file that cannot be created\n"
    "       or is named twice, a prompt or question of the window's dialogue that no flag\n"
    "       answers, or a quellat.ini that cannot be read or is refused\n"
    "  3    database failure: the number and text are printed, with how many members are\n"
    "       stored; every other member is untouched, and running again finishes the run\n"
    "  4    --undo left fields that another program changed since the run (they are listed)\n"
    "  5    standard output or a report file could not be written (a full disk, a closed\n"
    "       pipe): the run stopped after the member in progress, as on Ctrl-C\n"
    "  130  stopped by Ctrl-C or SIGTERM: the members done are stored, the others untouched;\n"
    "       running again finishes the run (an undo stops after a batch; --undo again\n"
    "       finishes it)";

// A usage error as the program's own line, with the way to the help.
int UsageError(std::ostream& err, const std::string& text) {
  WriteDiagnostic(err, text + "\nRun with --help for more information.");
  return kUsage;
}

// What the flags parser would take for a flag name and does not know: "--name",
// "--name=value", "-x" and "-xvalue" ("-5" is a value, as the parser takes it). Named
// before anything else, because the parser itself names them last, after complaints they
// may be the cause of.
std::vector<std::string> UnknownFlags(const CLI::App& app, int argc, const char* const* argv) {
  std::vector<std::string> unknown;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") break;
    std::string name, rest;
    std::string flag;
    if (CLI::detail::split_long(arg, name, rest))
      flag = "--" + name;
    else if (CLI::detail::split_short(arg, name, rest) && !(name[0] >= '0' && name[0] <= '9'))
      flag = "-" + name;
    if (!flag.empty() && app.get_option_no_throw(flag) == nullptr) unknown.push_back(flag);
  }
  return unknown;
}

// The parts joined by ", ", the last two by `last`.
std::string Joined(const std::vector<std::string>& parts, std::string_view last = ", ") {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += i + 1 == parts.size() ? last : ", ";
    text += parts[i];
  }
  return text;
}

// The --mode names of the kinds of run, those that ask for an account or all of them.
std::vector<std::string> ModeNames(bool onlyAskingAccount) {
  std::vector<std::string> names;
  for (const recalc::RunKind& kind : recalc::RunKinds())
    if (!onlyAskingAccount || kind.Asks(recalc::PromptId::AccountNumber))
      names.emplace_back(kind.commandLineName);
  return names;
}

// Replaces `text` by its checked form; the refusal when there is one.
std::optional<std::string> Checked(const char* flag, std::string& text,
                                   CheckedValue (*check)(std::string_view)) {
  const CheckedValue checked = check(text);
  if (!checked.Accepted()) return RefusalText(flag, text, checked.refusal);
  text = checked.value;
  return std::nullopt;
}

}  // namespace

std::variant<CommandLine, int> ParseCommandLine(int argc, const char* const* argv, std::ostream& out,
                                                std::ostream& err) {
  CLI::App app{
      "Recalculates members' balance forward in master2.mdb and daily.mdb, as the "
      "Quellat window does; lists and takes back earlier runs.",
      std::string(kProgramName)};
  app.footer(kFooter);
  app.set_version_flag("--version", std::string(kProgramName) + " " + QUELLAT_VERSION);
  CommandLine line;
  std::string mode;
  std::string undoRun;
  app.add_option("-C", line.directory, "work in DIR, the folder holding the billing files")
      ->option_text("DIR");
  CLI::Option* modeOption =
      app.add_option("--mode", mode, "the kind of run: " + Joined(ModeNames(false), " or "))
          ->check(CLI::IsMember(ModeNames(false)));
  CLI::Option* startOption = app.add_option("--start", line.answers.start,
                                            "the starting date, e.g. 20050400 (day 00: the balance forward)");
  CLI::Option* cutoffOption = app.add_option(
      "--cutoff", line.answers.cutoff, "the cutoff date, e.g. 20051031; the run goes to the month's end");
  CLI::Option* accountOption =
      app.add_option("--account", line.answers.account,
                     "the member number (--mode " + Joined(ModeNames(true), " or ") + " only)");
  CLI::Option* keepOption =
      app.add_flag("--keep-start-day", line.answers.keepStartDay,
                   "answer Yes when the starting date's day is not 00 (else it becomes 00)");
  CLI::Option* zeroOption = app.add_flag("--zero-if-empty", line.answers.zeroIfEmpty,
                                         "answer Yes to zeroing a single account that has no transactions");
  CLI::Option* previewOption = app.add_flag(
      "--preview", line.preview, "work everything out and print it as a run does, writing nothing");
  CLI::Option* reportOption =
      app.add_option("--report", line.reportFile, "write a CSV line per member processed to FILE")
          ->option_text("FILE");
  CLI::Option* entriesOption = app.add_option("--report-entries", line.entriesFile,
                                              "write a CSV line per rewritten BALFWD entry to FILE")
                                   ->option_text("FILE");
  CLI::Option* quietOption = app.add_flag("--quiet", line.quiet, "leave out the \"# NUMBER\" lines");
  CLI::Option* masterDbOption =
      app.add_option("--master-db", line.masterDb,
                     "ODBC connection text of the database holding table ar, instead of master2.mdb and "
                     "quellat.ini")
          ->option_text("CONN");
  CLI::Option* dailyDbOption =
      app.add_option("--daily-db", line.dailyDb,
                     "ODBC connection text of the database holding table armonthly and the journal (may "
                     "be the same as --master-db)")
          ->option_text("CONN");
  masterDbOption->needs(dailyDbOption);
  dailyDbOption->needs(masterDbOption);
  bool history = false;
  CLI::Option* historyOption = app.add_flag("--history", history, "list the runs the journal holds");
  CLI::Option* undoOption =
      app.add_option("--undo", undoRun,
                     "take back the last run that changed anything and is not undone yet, or run RUN")
          ->expected(0, 1)
          ->check(CLI::Validator(
              [](std::string& text) {
                const bool digits = !text.empty() && text.size() < 19 &&
                                    text.find_first_not_of("0123456789") == std::string::npos;
                return digits ? std::string() : "RUN is a run's number, as --history lists it";
              },
              "RUN"))
          ->option_text("[RUN]");
  std::string grantee = "billing";
  CLI::Option* setupOption =
      app.add_option("--setup-server", grantee,
                     "make the journal's tables on the server (as a login that may create tables) and "
                     "print the grants that give LOGIN (default billing) what runs need")
          ->expected(0, 1)
          ->option_text("[LOGIN]");
  std::string forgetBefore;
  CLI::Option* forgetOption =
      app.add_option("--forget-runs-before", forgetBefore,
                     "drop the runs that started before DATE from the journal, and compact it (they can "
                     "no longer be undone)")
          ->option_text("DATE");
  for (CLI::Option* other : {historyOption, undoOption, setupOption}) forgetOption->excludes(other);
  historyOption->excludes(undoOption);
  setupOption->excludes(historyOption);
  setupOption->excludes(undoOption);
  for (CLI::Option* option : {modeOption, startOption, cutoffOption, accountOption, keepOption, zeroOption,
                              previewOption, reportOption, entriesOption, quietOption}) {
    historyOption->excludes(option);
    undoOption->excludes(option);
    setupOption->excludes(option);
    forgetOption->excludes(option);
  }

  if (const std::vector<std::string> unknown = UnknownFlags(app, argc, argv); !unknown.empty())
    return UsageError(err, (unknown.size() == 1 ? "unknown flag " : "unknown flags ") + Joined(unknown));
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help, out, err);
  } catch (const CLI::CallForVersion& version) {
    return app.exit(version, out, err);
  } catch (const CLI::ParseError& error) {
    return UsageError(err, error.what());
  }

  if (*historyOption) {
    line.command = Command::History;
    return line;
  }
  if (*setupOption) {
    line.command = Command::SetupServer;
    line.grantee = grantee.empty() ? "billing" : grantee;
    return line;
  }
  if (*forgetOption) {
    if (auto refusal = Checked("--forget-runs-before", forgetBefore, CheckedDate))
      return UsageError(err, *refusal);
    line.command = Command::ForgetRuns;
    line.forgetBefore = forgetBefore;
    return line;
  }
  if (*undoOption) {
    line.command = Command::Undo;
    if (!undoRun.empty()) line.undoRun = std::stoll(undoRun);
    return line;
  }
  if (!(*modeOption && *startOption && *cutoffOption))
    return UsageError(err, "--mode, --start and --cutoff (or --history or --undo) is required");
  if (auto refusal = Checked("--start", line.answers.start, CheckedDate)) return UsageError(err, *refusal);
  if (auto refusal = Checked("--cutoff", line.answers.cutoff, CheckedDate)) return UsageError(err, *refusal);
  const recalc::RunKind& kind = *recalc::RunKindNamed(mode);  // the flags parser took only these names
  line.mode = kind.mode;
  if (*accountOption) {
    if (!kind.Asks(recalc::PromptId::AccountNumber))
      return UsageError(err, "--account is for --mode " + Joined(ModeNames(true), " or ") + " only; --mode " +
                                 mode + " runs over many members");
    if (auto refusal = Checked("--account", line.answers.account, CheckedAccount))
      return UsageError(err, *refusal);
  } else if (kind.Asks(recalc::PromptId::AccountNumber)) {
    return UsageError(err, "--mode " + mode + " needs --account, the member's number");
  }
  for (CLI::Option* option : {reportOption, entriesOption})
    if (*option && option->as<std::string>().empty())
      return UsageError(err, option->get_name() + " needs a file name");
  if (!line.reportFile.empty() && line.reportFile == line.entriesFile)
    return UsageError(err, "--report and --report-entries name the same file");
  return line;
}

}  // namespace quellat::apps
