/*
 * Turns the arguments into a checked CommandLine, or into an exit code once help, the version or a
 * usage error has been printed. ParseCommandLine binds the flags to fields of the result or to
 * local texts, declares which flags exclude or need each other, looks for unknown flags and only
 * then lets CLI11 parse. Next it picks the command; history, server setup, forgetting and undo
 * return early, while a run goes on to the checks of its dates, account and reports. That order
 * matters, since later steps rely on what the earlier ones refused. HelpFormatter builds the help
 * text from the same option definitions.
 */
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

// Wrapped keeps to this width for the descriptions; the usage lines and the footer are printed as
// they stand, so their line breaks have to be kept within it by hand.
constexpr std::size_t kHelpWidth = 80;
constexpr std::size_t kHelpIndent = 26;  // where an option's description begins

constexpr const char* kUsageLines =
    "Usage: quellat-recalc [-C DIR] --mode KIND --start DATE --cutoff DATE [OPTIONS]\n"
    "       quellat-recalc [-C DIR] --history | --undo [RUN] [OPTIONS]\n";

constexpr const char* kFooter =
    "Each member processed prints \"# NUMBER\" on standard output (not with --quiet);\n"
    "the run ends with \"Done.\" (\"Stopped.\" after a stop) and a summary on standard\n"
    "error, where every message begins \"quellat-recalc: \". With --json, or a report\n"
    "to \"-\", standard output holds only the data and the status lines go to\n"
    "standard error. A run that writes keeps a journal in quellat-journal.db beside\n"
    "the billing files; --preview writes nothing, not even the journal, and opens\n"
    "the billing files read-only. Reports are written as FILE.partial and renamed to\n"
    "FILE when the run ends. The first Ctrl-C (SIGINT or SIGTERM) stops the run after\n"
    "the member in progress; a second one ends the program at once. Dates are\n"
    "YYYYMMDD or YYYY-MM-DD; file names after -C are read in DIR. Every run, preview\n"
    "and undo is told in one line to syslog (the journal of systemd), and with\n"
    "--log to FILE too.\n"
    "\n"
    "Examples:\n"
    "  The dates of the examples: January 2016's balance forward to December 2017.\n"
    "    range=\"--start 20160100 --cutoff 20171231\"\n"
    "\n"
    "  Recalculate every account of the billing files in /srv/billing:\n"
    "    quellat-recalc -C /srv/billing --mode all $range\n"
    "\n"
    "  See first what it would change, the changes as CSV on standard output:\n"
    "    quellat-recalc --mode all $range --dry-run --quiet --report - > changes.csv\n"
    "\n"
    "  One sub-account, its balances zeroed if it has no entries in the range:\n"
    "    quellat-recalc --mode single --account 1234.5 $range --zero-if-empty\n"
    "\n"
    "  The runs so far as JSON:\n"
    "    quellat-recalc --history --json\n"
    "\n"
    "  The last run taken back:\n"
    "    quellat-recalc --undo\n"
    "\n"
    "  From cron, quietly, its line logged to a file as well as to syslog:\n"
    "    quellat-recalc -C /srv/billing --mode all $range --quiet --log runs.log\n"
    "\n"
    "Exit codes:\n"
    "  0    the run ended with \"Done.\" and nothing was refused\n"
    "  1    the window's checks refused the dates (start after cutoff, cutoff outside\n"
    "       2000 to 2049), the account does not exist, mstr2bak.mdb shows monthly\n"
    "       processing in progress, another Quellat is at work in this folder, there\n"
    "       is nothing to undo, or the journal belongs to other files (or to files\n"
    "       from before the run)\n"
    "  2    usage error: an unknown flag, a value that is no date or account number\n"
    "       as written, a folder that cannot be entered, a report file that cannot be\n"
    "       created or is named twice, a prompt or question of the window's dialogue\n"
    "       that no flag answers, or a quellat.ini that cannot be read or is refused\n"
    "  3    database failure: the number and text are printed, with how many members\n"
    "       are stored; every other member is untouched; running again finishes\n"
    "  4    --undo left fields that another program changed since the run (listed)\n"
    "  5    standard output or a report file could not be written (a full disk, a\n"
    "       closed pipe): the run stopped after the member in progress\n"
    "  6    not finished: members another program changed during the run were left\n"
    "       as they were (they are named); run again to recalculate them\n"
    "  130  stopped by Ctrl-C or SIGTERM: the members done are stored, the others\n"
    "       untouched; running again finishes the run (an undo stops after a batch;\n"
    "       --undo again finishes it)";

// The option groups of --help, in the order it lists them.
constexpr const char* kRunGroup = "Run";
constexpr const char* kReportsGroup = "Preview and reports";
constexpr const char* kJournalGroup = "Journal";
constexpr const char* kServerGroup = "Server";
constexpr const char* kOutputGroup = "Output";

// `text` broken into lines of at most `width` columns at blanks, each line after the
// first indented by `indent` blanks.
std::string Wrapped(const std::string& text, std::size_t indent, std::size_t width) {
  // `column` starts at `indent` because the caller has already filled the first line that far.
  // While it equals `indent` the line holds no word yet, so no blank or break is put before the
  // next one.
  std::string wrapped;
  std::size_t column = indent;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    // The 1 is the blank before the word. With width 10 and indent 0, "aaaa bbbb cc" keeps "bbbb"
    // on the first line (4 + 1 + 4 = 9) and breaks before "cc" (9 + 1 + 2 = 12). A word wider than
    // the line is not split; it stands on a line of its own and runs over.
    if (column > indent && column + 1 + word.size() > width) {
      wrapped += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (column > indent) {
      wrapped += ' ';
      ++column;
    }
    wrapped += word;
    column += word.size();
    // Steps over the blank; after the last word this lies past the end of the text and ends the
    // loop.
    start = end + 1;
  }
  return wrapped;
}

// --help within 80 columns: the usage lines, the options by group with their
// descriptions wrapped, the footer as written. What one option excludes is told when it
// is used with it, not on every line of the list.
class HelpFormatter : public CLI::Formatter {
 public:
  // The name and the mode that CLI11 passes are ignored: the usage lines are fixed text.
  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
    std::string help =
        std::string(kUsageLines) + "\n" + Wrapped(app->get_description(), 0, kHelpWidth) + "\n";
    // Options are found by comparing group names, so one defined without group(), or with a name
    // not in this list, works but is missing from --help. Within a group they come in the order
    // they were defined.
    for (const char* group : {kRunGroup, kReportsGroup, kJournalGroup, kServerGroup, kOutputGroup}) {
      help += "\n" + std::string(group) + ":\n";
      for (const CLI::Option* option :
           app->get_options([group](const CLI::Option* o) { return o->get_group() == group; }))
        help += make_option(option, false);
    }
    return help + "\n" + app->get_footer() + "\n";
  }
  // Replaces CLI11's own suffix of type, default and related options by the option_text() alone; a
  // flag without one shows just its names.
  std::string make_option_opts(const CLI::Option* option) const override {
    return option->get_option_text().empty() ? std::string() : " " + option->get_option_text();
  }
  std::string make_option(const CLI::Option* option, bool positional) const override {
    std::string names;
    for (const std::string& name : option->get_snames()) names += (names.empty() ? "-" : ", -") + name;
    for (const std::string& name : option->get_lnames()) names += (names.empty() ? "--" : ", --") + name;
    if (positional) names = option->get_name(true, false);
    std::string line = "  " + names + make_option_opts(option);
    // At least two blanks must separate the names from the description. "  --setup-server [LOGIN]"
    // is 24 long and just fits with 2 blanks; "  --forget-runs-before DATE" is 27, so its
    // description begins on the next line, at the same column as the others.
    if (line.size() + 2 > kHelpIndent)
      line += "\n" + std::string(kHelpIndent, ' ');
    else
      line += std::string(kHelpIndent - line.size(), ' ');
    return line + Wrapped(option->get_description(), kHelpIndent, kHelpWidth) + "\n";
  }
};

// A usage error as the program's own line, with the way to the help.
int UsageError(std::ostream& err, const std::string& text) {
  // The result is the exit code itself, so ParseCommandLine can report and leave in one return
  // statement.
  WriteDiagnostic(err, text + "\nRun with --help for more information.");
  return kUsage;
}

// What the flags parser would take for a flag name and does not know: "--name",
// "--name=value", "-x" and "-xvalue" ("-5" is a value, as the parser takes it). Named
// before anything else, because the parser itself names them last, after complaints they
// may be the cause of.
std::vector<std::string> UnknownFlags(const CLI::App& app, int argc, const char* const* argv) {
  // Each argument is judged by its form alone, without regard to whether the option before it
  // takes a value: in "--log -x" the "-x" is looked up as a flag. The lookup sees only options
  // already defined, so the call belongs after the last of them.
  std::vector<std::string> unknown;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // After a bare "--" the parser takes everything as values, so nothing there can be an unknown
    // flag.
    if (arg == "--") break;
    std::string name, rest;
    std::string flag;
    if (CLI::detail::split_long(arg, name, rest))
      flag = "--" + name;
    else if (CLI::detail::split_short(arg, name, rest) && !(name[0] >= '0' && name[0] <= '9'))
      flag = "-" + name;
    // The lookup wants the name with its dashes and without a value, which is why "--name=value"
    // was split above. A flag given twice is listed twice.
    if (!flag.empty() && app.get_option_no_throw(flag) == nullptr) unknown.push_back(flag);
  }
  return unknown;
}

// The parts joined by ", ", the last two by `last`.
std::string Joined(const std::vector<std::string>& parts, std::string_view last = ", ") {
  // With " or " as `last`, three parts read "a, b or c" and two read "a or b"; a single part gets
  // no separator.
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += i + 1 == parts.size() ? last : ", ";
    text += parts[i];
  }
  return text;
}

// The --mode names of the kinds of run, those that ask for an account or all of them.
std::vector<std::string> ModeNames(bool onlyAskingAccount) {
  // The help, the check of --mode and the messages about --account all take their names from here,
  // so a kind added to RunKinds() appears in each of them.
  std::vector<std::string> names;
  for (const recalc::RunKind& kind : recalc::RunKinds())
    if (!onlyAskingAccount || kind.Asks(recalc::PromptId::AccountNumber))
      names.emplace_back(kind.commandLineName);
  return names;
}

// Replaces `text` by its checked form; the refusal when there is one.
std::optional<std::string> Checked(const char* flag, std::string& text,
                                   CheckedValue (*check)(std::string_view)) {
  // On refusal `text` is left as typed, so the message can quote it; only an accepted value is
  // overwritten by its checked form.
  const CheckedValue checked = check(text);
  if (!checked.Accepted()) return RefusalText(flag, text, checked.refusal);
  text = checked.value;
  return std::nullopt;
}

}  // namespace

std::variant<CommandLine, int> ParseCommandLine(int argc, const char* const* argv, std::ostream& out,
                                                std::ostream& err) {
  // The options hold references to `line` and to the local texts below and fill them during
  // parse(), so these have to stay alive and in place until then.
  CLI::App app{
      "Recalculates members' balance forward in master2.mdb and daily.mdb, as the Quellat window does; "
      "lists and takes back earlier runs.",
      std::string(kProgramName)};
  app.formatter(std::make_shared<HelpFormatter>());
  app.footer(kFooter);
  // The group is given here as well, because HelpFormatter leaves out options of any other group.
  app.set_help_flag("-h,--help", "print this text and exit")->group(kOutputGroup);
  app.set_version_flag("--version", std::string(kProgramName) + " " + QUELLAT_VERSION,
                       "print the version and exit")
      ->group(kOutputGroup);
  CommandLine line;
  // Taken as text first: the mode is looked up among the kinds of run after parsing, and the
  // undo's number is converted only if one was given.
  std::string mode;
  std::string undoRun;

  app.add_option("-C", line.directory, "work in DIR, the folder holding master2.mdb and daily.mdb")
      ->option_text("DIR")
      ->group(kRunGroup);
  CLI::Option* modeOption =
      app.add_option("--mode", mode, "the kind of run: " + Joined(ModeNames(false), " or "))
          ->check(CLI::IsMember(ModeNames(false)))
          ->option_text("KIND")
          ->group(kRunGroup);
  CLI::Option* startOption =
      app.add_option("--start", line.answers.start,
                     "the starting date, e.g. 20050400 (day 00: the month's balance forward)")
          ->option_text("DATE")
          ->group(kRunGroup);
  CLI::Option* cutoffOption =
      app.add_option("--cutoff", line.answers.cutoff,
                     "the cutoff date, e.g. 20051031; the run goes to the end of its month")
          ->option_text("DATE")
          ->group(kRunGroup);
  CLI::Option* accountOption =
      app.add_option("--account", line.answers.account,
                     "the member number (--mode " + Joined(ModeNames(true), " or ") + " only)")
          ->option_text("NUMBER")
          ->group(kRunGroup);
  CLI::Option* keepOption =
      app.add_flag("--keep-start-day", line.answers.keepStartDay,
                   "start on the starting date's own day when it is not 00 (else the day becomes 00)")
          ->group(kRunGroup);
  CLI::Option* zeroOption =
      app.add_flag("--zero-if-empty", line.answers.zeroIfEmpty,
                   "zero the balances of a single account that has no entries in the range")
          ->group(kRunGroup);

  CLI::Option* previewOption = app.add_flag("--preview,--dry-run", line.preview,
                                            "work everything out and print it as a run does, writing nothing")
                                   ->group(kReportsGroup);
  CLI::Option* reportOption =
      app.add_option("--report", line.reportFile,
                     "write a CSV line per member processed to FILE; - is standard output")
          ->option_text("FILE")
          ->group(kReportsGroup);
  CLI::Option* entriesOption =
      app.add_option("--report-entries", line.entriesFile,
                     "write a CSV line per rewritten BALFWD entry to FILE; - is standard output")
          ->option_text("FILE")
          ->group(kReportsGroup);
  CLI::Option* runColumnsOption =
      app.add_flag("--report-run-columns", line.reportRunColumns,
                   "end each report line with the run it is of: run, kind, start, cutoff, preview")
          ->group(kReportsGroup);

  bool history = false;
  CLI::Option* historyOption =
      app.add_flag("--history", history, "list the runs the journal holds")->group(kJournalGroup);
  // The RUN may be left out. Then `undoRun` stays empty and the result's undoRun has no value,
  // which stands for the last run that can be taken back.
  CLI::Option* undoOption =
      app.add_option("--undo", undoRun,
                     "take back the last run that changed anything and is not undone yet, or run RUN; "
                     "the RUN of an undo does it again")
          ->expected(0, 1)
          ->check(CLI::Validator(
              [](std::string& text) {
                // At most 18 digits pass. The largest, 999999999999999999, is below the 64-bit
                // limit of 9223372036854775807, so the later std::stoll can neither overflow nor
                // meet a character it does not know.
                const bool digits = !text.empty() && text.size() < 19 &&
                                    text.find_first_not_of("0123456789") == std::string::npos;
                return digits ? std::string() : "RUN is a run's number, as --history lists it";
              },
              "RUN"))
          ->option_text("[RUN]")
          ->group(kJournalGroup);

  CLI::Option* masterDbOption =
      app.add_option("--master-db", line.masterDb,
                     "ODBC connection text of the database holding table ar, instead of master2.mdb and "
                     "quellat.ini")
          ->option_text("CONN")
          ->group(kServerGroup);
  CLI::Option* dailyDbOption =
      app.add_option("--daily-db", line.dailyDb,
                     "ODBC connection text of the database holding table armonthly and the journal (may "
                     "be the same as --master-db)")
          ->option_text("CONN")
          ->group(kServerGroup);
  // Unlike excludes(), which CLI11 records on both options, needs() holds for one direction only,
  // so both lines are necessary to refuse either text without the other.
  masterDbOption->needs(dailyDbOption);
  dailyDbOption->needs(masterDbOption);
  std::string grantee = "billing";
  CLI::Option* setupOption =
      app.add_option("--setup-server", grantee,
                     "make the journal's tables on the server (as a login that may create tables) and "
                     "print the grants that give LOGIN (default billing) what runs need")
          ->expected(0, 1)
          ->option_text("[LOGIN]")
          ->group(kServerGroup);
  std::string forgetBefore;
  CLI::Option* forgetOption =
      app.add_option("--forget-runs-before", forgetBefore,
                     "drop the runs that started before DATE from the journal, and compact it (they can "
                     "no longer be undone)")
          ->option_text("DATE")
          ->group(kJournalGroup);
  // --undo and --history are defined in time for this loop, but the flags of a run are excluded
  // further down, together with those of the other commands.
  for (CLI::Option* other : {historyOption, undoOption, setupOption}) forgetOption->excludes(other);

  CLI::Option* jsonOption =
      app.add_flag("--json", line.json,
                   "print the run's summary, the history or the undo as JSON on standard output")
          ->group(kOutputGroup);
  CLI::Option* quietOption =
      app.add_flag("--quiet", line.quiet, "leave out the \"# NUMBER\" lines")->group(kOutputGroup);
  app.add_option("--log", line.logFile, "append the line each run, preview or undo tells syslog to FILE too")
      ->option_text("FILE")
      ->group(kOutputGroup);

  historyOption->excludes(undoOption);
  setupOption->excludes(historyOption);
  setupOption->excludes(undoOption);
  // Server setup is the one command that refuses --json; history, undo and forgetting accept it.
  setupOption->excludes(jsonOption);
  // These flags mean something to a run only. Refusing them beside another command tells the user,
  // where they would otherwise be dropped without a word. A new flag for runs belongs in this
  // list; --log and the connection texts are left out because they go with other commands too.
  for (CLI::Option* option : {modeOption, startOption, cutoffOption, accountOption, keepOption, zeroOption,
                              previewOption, reportOption, entriesOption, runColumnsOption, quietOption}) {
    historyOption->excludes(option);
    undoOption->excludes(option);
    setupOption->excludes(option);
    forgetOption->excludes(option);
  }

  // Comes before parse(), so an unknown flag is refused even when --help stands beside it.
  if (const std::vector<std::string> unknown = UnknownFlags(app, argc, argv); !unknown.empty())
    return UsageError(err, (unknown.size() == 1 ? "unknown flag " : "unknown flags ") + Joined(unknown));
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    // Help and the version are ParseErrors as well, so their handlers have to come before the
    // general one. Here app.exit prints to `out` and returns 0.
    return app.exit(help, out, err);
  } catch (const CLI::CallForVersion& version) {
    return app.exit(version, out, err);
  } catch (const CLI::ParseError& error) {
    // Not passed to app.exit, which would return CLI11's own number for the error and print it in
    // another form.
    return UsageError(err, error.what());
  }

  // The exclusions above let at most one of the four commands through, so the order of these tests
  // does not matter. Each returns before --mode and the dates are asked for.
  if (*historyOption) {
    line.command = Command::History;
    return line;
  }
  if (*setupOption) {
    line.command = Command::SetupServer;
    // Given without a LOGIN, the flag can leave an empty text in place of the initial "billing",
    // so the default is put back.
    line.grantee = grantee.empty() ? "billing" : grantee;
    return line;
  }
  if (*forgetOption) {
    // Replaces the text by its checked form, so the field below gets the date as YYYYMMDD however
    // it was typed.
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
  // The three are checked here and not marked as required, since the parser would then demand them
  // for --history or --undo too.
  if (!(*modeOption && *startOption && *cutoffOption))
    return UsageError(err, "--mode, --start and --cutoff (or --history or --undo) is required");
  // Checked in place: the answers that CommandLineOperator later gives to the prompts are the
  // checked forms. The first refusal ends the parse, so a wrong start hides a wrong cutoff.
  if (auto refusal = Checked("--start", line.answers.start, CheckedDate)) return UsageError(err, *refusal);
  if (auto refusal = Checked("--cutoff", line.answers.cutoff, CheckedDate)) return UsageError(err, *refusal);
  // Dereferenced without a test; that holds as long as --mode is checked against the names from
  // the same RunKinds() table.
  const recalc::RunKind& kind = *recalc::RunKindNamed(mode);  // the flags parser took only these names
  line.mode = kind.mode;
  // The account has to match the kind of run both ways. A needless one is refused because the user
  // may believe that only that member is processed; a missing one would otherwise surface in the
  // middle of the dialogue, as Unanswered from CommandLineOperator::Prompt.
  if (*accountOption) {
    if (!kind.Asks(recalc::PromptId::AccountNumber))
      return UsageError(err, "--account is for --mode " + Joined(ModeNames(true), " or ") + " only; --mode " +
                                 mode + " runs over many members");
    if (auto refusal = Checked("--account", line.answers.account, CheckedAccount))
      return UsageError(err, *refusal);
  } else if (kind.Asks(recalc::PromptId::AccountNumber)) {
    return UsageError(err, "--mode " + mode + " needs --account, the member's number");
  }
  // In CommandLine an empty name means no report, so --report "" would pass for a run without one.
  // Only the option itself still knows that it was given.
  for (CLI::Option* option : {reportOption, entriesOption})
    if (*option && option->as<std::string>().empty())
      return UsageError(err, option->get_name() + " needs a file name");
  // Names are compared as written. Two empty ones are equal as well, hence the first test.
  if (!line.reportFile.empty() && line.reportFile == line.entriesFile)
    return UsageError(err, line.reportFile == kStandardOutput
                               ? "--report and --report-entries cannot both go to standard output"
                               : "--report and --report-entries name the same file");
  // JSON and CSV mixed in one stream could be read as neither.
  if (line.json && (line.reportFile == kStandardOutput || line.entriesFile == kStandardOutput))
    return UsageError(err,
                      "--json and a report to standard output cannot share it; name a file for the report");
  // The flag only adds columns to report lines, so without a report it would have no effect.
  if (*runColumnsOption && line.reportFile.empty() && line.entriesFile.empty())
    return UsageError(err, "--report-run-columns needs --report or --report-entries");
  return line;
}

}  // namespace quellat::apps
