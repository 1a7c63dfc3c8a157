// quellat-recalc as a user runs it: its flags, what it prints and its exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <vector>

#include "tests/apps/CommandLineChild.h"
#include "tests/support/BillingTables.h"
#include "tests/support/LedgerFixture.h"

namespace quellat::testing {
namespace {

// Drives the built program through its command line and checks exit code, standard output,
// standard error and the state of the billing files after it. The exit codes told apart are 0 for
// done, 1 for a request refused or not met, 2 for a usage error, 3 for a database failure and 4
// for an undo that had to leave something. The table-driven tests build a new fixture for each
// case, while the history and undo tests send a chain of commands to one fixture, where the order
// fixes the run numbers they expect. The last test repeats the main path with the tables on a
// database server.
const char* const kRunFlagsRequired = "--mode, --start and --cutoff (or --history or --undo) is required";

// Two stale members, 1 and 2.5, are there in each case, so the "# n" lines show which accounts a
// mode picked. The fractional account checks that its number is read and printed unrounded. In the
// case of start after cutoff, day 31 of April is brought back to the month's end: 20050431 is
// reported as 2005-04-30.
TEST(CommandLineRun, RunsAndRefusesAsTheWindowDoes) {
  // An empty errHas is found at position 0 of whatever was printed, so such a row checks nothing
  // of standard error beyond the carriage return. An empty out has a second use: it marks a case
  // that was refused before the run began, and the loop then also demands that there is no
  // journal.
  struct Case {
    const char* name;
    std::string flags;
    int exitCode;
    const char* out;
    const char* errHas;  // a piece of standard error
  } cases[] = {
      {"batch", "--mode all --start 20050400 --cutoff 20050531", 0, "# 1\n# 2.5\nDone.\n", ""},
      {"single", "--mode single --start 20050400 --cutoff 20050531 --account 2.5", 0, "# 2.5\nDone.\n", ""},
      {"verify No rewrites the day", "--mode single --start 20050415 --cutoff 20050531 --account 1", 0,
       "# 1\nDone.\n",
       "quellat-recalc: --start 20050415: its day is not 00, so the run starts from the balance forward "
       "(20050400); --keep-start-day starts on the day itself.\n"},
      {"iso dates", "--mode all --start 2005-04-00 --cutoff 2005-05-31", 0, "# 1\n# 2.5\nDone.\n", ""},
      {"quiet keeps Done", "--mode all --start 20050400 --cutoff 20050531 --quiet", 0, "Done.\n", ""},
      {"missing account", "--mode single --start 20050400 --cutoff 20050531 --account 7", 1, "# 7\nDone.\n",
       "quellat-recalc: Account # 7 does not exist.\n"},
      // The terminal's words name the date and the range that was refused.
      {"cutoff out of range", "--mode all --start 20050400 --cutoff 20500131", 1, "",
       "quellat-recalc: --cutoff 20500131: the run would go to 2050-01-31, and the cutoff month must lie in "
       "2000-01 to 2049-12; nothing was done.\n"},
      {"start after cutoff", "--mode all --start 20050600 --cutoff 20050431", 1, "",
       "quellat-recalc: the run would start from 2005-06 b/f (--start 20050600) but end on 2005-04-30 "
       "(--cutoff 20050431): the start must come first; nothing was done.\n"},
      {"no mode", "--start 20050400 --cutoff 20050531", 2, "", kRunFlagsRequired},
      {"no start", "--mode all --cutoff 20050531", 2, "", kRunFlagsRequired},
      {"no cutoff", "--mode single --start 20050400 --account 1", 2, "", kRunFlagsRequired},
      {"no flags at all", "", 2, "", kRunFlagsRequired},
      {"bad mode", "--mode everything --start 20050400 --cutoff 20050531", 2, "", "--mode"},
      {"undo of no run number", "--undo abc", 2, "", "RUN is a run's number"},
      {"undo with a run's flags", "--undo --mode all", 2, "", "--mode excludes --undo"},
      {"history with undo", "--history --undo", 2, "", "excludes"},
  };
  for (const Case& c : cases) {
    LedgerFixture fixture;
    fixture.AddStaleMember(1);
    fixture.AddStaleMember(2.5);
    Result result = RunCommandLine(fixture, c.flags);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.name << "\n" << result.err;
    EXPECT_EQ(result.out, c.out) << c.name;
    EXPECT_NE(result.err.find(c.errHas), std::string::npos) << c.name << ": " << result.err;
    // A progress line rewrites itself with a carriage return, which is of use on a terminal only;
    // here standard error is captured, so none may appear.
    EXPECT_EQ(result.err.find('\r'), std::string::npos) << c.name << ": a progress line in a file";
    // A run that never started opens no journal.
    if (c.out[0] == '\0') {
      EXPECT_FALSE(std::filesystem::exists(fixture.Dir() / "quellat-journal.db")) << c.name;
    }
  }
}

// Usage errors: the first line of standard error names what is wrong, exit code 2, and
// nothing is opened or written.
TEST(CommandLineRun, RefusesWhatItWouldHaveToGuess) {
  // Ends in a space, so that a case can append its flags or stand behind another one directly.
  const std::string run = "--mode all --start 20050400 --cutoff 20050531 ";
  // The arguments go through a shell, so quotes in them are shell quotes: '' passes an empty value
  // and ' 2005 05 31' one value with blanks in it. The messages then show the value as the program
  // received it.
  struct Case {
    std::string args;  // no -C unless the case is about it; the program starts in the fixture's folder
    const char* errStarts;
  } cases[] = {
      {"--mode all --start 1000abc --cutoff 20050531",
       "--start \"1000abc\": not a date; write it as YYYYMMDD"},
      {"--mode all --start 2.005e7 --cutoff 20050531", "--start \"2.005e7\": not a date"},
      {"--mode all --start 20161300 --cutoff 20170131", "--start \"20161300\": month 13 is not 01 to 12"},
      {"--mode all --start abc --cutoff 20050531", "--start \"abc\": not a date"},
      {"--mode all --start 0 --cutoff 20050531", "--start \"0\": not a date"},
      {"--mode all --start 200504 --cutoff 20050531", "--start \"200504\": not a date"},
      {"--mode all --start 20050400 --cutoff 2005-05-32", "--cutoff \"2005-05-32\": day 32 is not 00 to 31"},
      {"--mode all --start 20050400 --cutoff ' 2005 05 31'", "--cutoff \" 2005 05 31\": not a date"},
      {"--mode single --start 20050400 --cutoff 20050531 --account 0",
       "--account \"0\": 0 is no account number"},
      {"--mode single --start 20050400 --cutoff 20050531 --account 12abc",
       "--account \"12abc\": not an account number"},
      {"--mode single --start 20050400 --cutoff 20050531 --account 1e3",
       "--account \"1e3\": not an account number"},
      {"--mode single --start 20050400 --cutoff 20050531 --account ''",
       "--account \"\": not an account number"},
      {run + "--account 1", "--account is for --mode single only"},
      {"--mode single --start 20050400 --cutoff 20050531", "--mode single needs --account"},
      {run + "--report ''", "--report needs a file name"},
      {run + "--report nowhere/r.csv",
       "--report \"nowhere/r.csv\": cannot be written: No such file or directory"},
      {run + "--report-entries .", "--report-entries \".\": is a folder"},
      {run + "--report r.csv --report-entries r.csv", "--report and --report-entries name the same file"},
      // Named before anything else is looked at, --mode excluding --undo among them.
      {"--bogus --undo --mode all --start 1000abc", "unknown flag --bogus\n"},
      {run + "--acount 1 -x --start=2", "unknown flags --acount, -x\n"},
      {"-C missing " + run, "-C \"missing\": cannot work in this folder: No such file or directory"},
      {"-C master2.mdb " + run, "-C \"master2.mdb\": cannot work in this folder: Not a directory"},
  };
  for (const Case& c : cases) {
    LedgerFixture fixture;
    fixture.AddStaleMember(1);
    const std::string before = Slurp("master2.mdb") + Slurp("daily.mdb");
    // RunProgram is used rather than RunCommandLine because some cases bring a -C of their own,
    // and a second one would blur what is tested.
    Result result = RunProgram(fixture, c.args);
    EXPECT_EQ(result.exitCode, 2) << c.args << "\n" << result.err;
    // rfind from position 0 tests for a prefix, so the message has to come first and more text may
    // follow. Where errStarts ends in a line break, as in the cases of unknown flags, the whole
    // first line is pinned and no further flag may be named on it.
    EXPECT_EQ(result.err.rfind("quellat-recalc: " + std::string(c.errStarts), 0), 0u) << c.args << "\n"
                                                                                      << result.err;
    EXPECT_EQ(result.out, "") << c.args;
    EXPECT_TRUE(Slurp("master2.mdb") + Slurp("daily.mdb") == before) << c.args << ": a billing file changed";
    // The two entries are master2.mdb and daily.mdb. Counting the folder catches any leftover
    // whatever its name: a journal, a lock file, a report or its .partial.
    EXPECT_EQ(std::vector<std::filesystem::path>(std::filesystem::directory_iterator("."), {}).size(), 2u)
        << c.args << ": a file was left";
  }
}

TEST(CommandLineRun, VersionAlone) {
  LedgerFixture fixture;
  Result result = RunProgram(fixture, "--version");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // QUELLAT_VERSION stands between two string literals and is joined to them at compile time, so
  // the build has to define it as a quoted string.
  EXPECT_EQ(result.out, "quellat-recalc " QUELLAT_VERSION "\n");
  EXPECT_EQ(result.err, "");
}

// Covers a member with entries and one without. Member 2 gets an ar row but no ledger entry, so
// there is no balance forward to start from, and --zero-if-empty is what asks for its balances to
// be set to 0.
TEST(CommandLineRun, WritesTheRecalculatedBalances) {
  LedgerFixture fixture;
  fixture.AddStaleMember(1);
  fixture.AddMember(2);
  ASSERT_EQ(RunCommandLine(fixture, "--mode all --start 20050400 --cutoff 20050531").exitCode, 0);
  EXPECT_EQ(fixture.Picture(1), kStaleMemberRecalculated);
  ASSERT_EQ(RunCommandLine(fixture,
                           "--mode single --start 20050400 --cutoff 20050531 --account 2 "
                           "--zero-if-empty")
                .exitCode,
            0);
  // Nothing stands before the bars because the member has no entries; the seven figures after them
  // are its balances.
  EXPECT_EQ(fixture.Picture(2), " || ar 0 0 0 0 0 0 0");
}

TEST(CommandLineRun, RefusesDuringMonthlyProcessing) {
  LedgerFixture fixture;
  fixture.AddStaleMember(1);
  // An empty file is enough: the program goes by the presence of mstr2bak.mdb, not by what it
  // holds. It has to be there before the program starts.
  std::ofstream(fixture.Dir() / "mstr2bak.mdb").close();
  const std::string before = fixture.Dump("master2.mdb") + fixture.Dump("daily.mdb");
  Result result = RunCommandLine(fixture, "--mode all --start 20050400 --cutoff 20050531");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "quellat-recalc: mstr2bak.mdb is in " + fixture.Dir().string() +
                ": the billing system's monthly processing is in progress, and nothing was done. Undo "
                "the monthly processing (UNDO-MONTHLY) before recalculating, and generate the monthly "
                "charges again afterwards.\n");
  // Compares the contents as dumped rather than the bytes of the files.
  EXPECT_EQ(fixture.Dump("master2.mdb") + fixture.Dump("daily.mdb"), before);
}

TEST(CommandLineRun, ReportsADatabaseFailure) {
  LedgerFixture fixture;
  fixture.AddStaleMember(1);
  // Truncating replaces the whole database with plain text. The stream is a temporary that closes
  // at the end of the statement, so the text is on disk before the program starts. SQLite answers
  // such a file with its code 26, the one the message below shows.
  std::ofstream(fixture.Dir() / "daily.mdb", std::ios::trunc) << "not a database";
  Result result = RunCommandLine(fixture, "--mode all --start 20050400 --cutoff 20050531");
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "quellat-recalc: Database error 26:\n    \"daily.mdb\" is not a database\n\n"
            "    The run has stopped. No member was stored.\n    Every other member is untouched.\n"
            "    Mend the cause and run again to finish.\n");
  // The failure comes before any batch, so the run must leave no journal that a later --undo or
  // --history would take for a run.
  EXPECT_FALSE(std::filesystem::exists(fixture.Dir() / "quellat-journal.db"));
}

const char* const kBatchRun = "--mode all --start 20050400 --cutoff 20050531";

// Asks for the history before there is a journal and again after two runs of different kinds. The
// second run works on a member the first has already brought up to date, and it must be listed all
// the same.
TEST(CommandLineRun, HistoryListsTheRunsOfTheJournal) {
  LedgerFixture fixture;
  fixture.AddStaleMember(1);
  fixture.AddStaleMember(2.5);
  Result none = RunCommandLine(fixture, "--history");
  EXPECT_EQ(none.exitCode, 0) << none.err;
  EXPECT_EQ(none.out, "No runs in the journal: there is no quellat-journal.db in this folder.\n");
  EXPECT_FALSE(std::filesystem::exists(fixture.Dir() / "quellat-journal.db"));  // looking creates nothing

  ASSERT_EQ(RunCommandLine(fixture, kBatchRun).exitCode, 0);
  EXPECT_TRUE(std::filesystem::exists(fixture.Dir() / "quellat-journal.db"));  // beside the billing files
  ASSERT_EQ(
      RunCommandLine(fixture, "--mode single --start 20050400 --cutoff 20050531 --account 2.5").exitCode, 0);

  Result history = RunCommandLine(fixture, "--history");
  EXPECT_EQ(history.exitCode, 0) << history.err;
  const std::vector<std::string> lines = Lines(history.out);
  // A heading, one line for each of the two runs, and a closing line on how long runs are kept.
  ASSERT_EQ(lines.size(), 4u) << history.out;
  // regex_match has to cover the whole line, unlike regex_search. So the patterns below that end
  // in "done" also prove that the column for the undoing run is empty.
  EXPECT_TRUE(
      std::regex_match(lines[0], std::regex("Run  When +Who +Kind +Dates +Members  Outcome  Undone by")))
      << lines[0];
  // A date and time, two blanks, then user@host. The last two are left open since they depend on
  // the machine the test runs on.
  const std::string when = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  .*@.*)";
  EXPECT_TRUE(std::regex_match(
      lines[1], std::regex("  1  " + when + "  all accounts +2005-04 b/f to 2005-05-31 +2  done")))
      << lines[1];
  EXPECT_TRUE(std::regex_match(
      lines[2], std::regex("  2  " + when + "  account # 2.5 +2005-04 b/f to 2005-05-31 +1  done")))
      << lines[2];
  EXPECT_TRUE(std::regex_match(lines[3],
                               std::regex("The journal keeps runs for 365 days \\(quellat.ini, \\[journal\\] "
                                          "keep_days\\): undo reaches back to run 1, started .*\\.")))
      << lines[3];
}

// Follows one journal through a chain of undos. A successful undo is recorded as a run and takes
// the next number, a refused one takes none. So the batch is run 1, the three undos that succeed
// are runs 2, 3 and 4, the two single runs are 5 and 6, and the undo of run 5 is run 7.
TEST(CommandLineRun, UndoTakesBackTheLastRunOrTheOneNamed) {
  LedgerFixture fixture;
  fixture.AddStaleMember(1);
  fixture.AddStaleMember(2.5);
  const std::string before = fixture.Dump("master2.mdb") + fixture.Dump("daily.mdb");
  Result nothing = RunCommandLine(fixture, "--undo");
  EXPECT_EQ(nothing.exitCode, 1);
  EXPECT_EQ(nothing.err,
            "quellat-recalc: There is no run to undo: there is no quellat-journal.db in this folder.\n");

  ASSERT_EQ(RunCommandLine(fixture, kBatchRun).exitCode, 0);
  const std::string recalculated = fixture.Dump("master2.mdb") + fixture.Dump("daily.mdb");
  // If the run had changed nothing, both possible states would be equal and the steps below would
  // pass without proving anything.
  ASSERT_NE(recalculated, before);

  // The steps share the fixture and must stay in this order. The flag restored says which of the
  // two snapshots the files must match after the step, also after one that was refused. The 4 rows
  // are the ar row and the rewritten BALFWD entry of each of the two members.
  struct Step {
    const char* flags;
    int exitCode;
    const char* out;
    const char* err;
    bool restored;
  } steps[] = {
      {"--undo 7", 1, "", "quellat-recalc: There is no run 7 in the journal.\n", false},
      {"--undo", 0, "Run 1 taken back by run 2: 4 rows returned to their old values.\n", "", true},
      {"--undo 1", 1, "", "quellat-recalc: Run 1 was already undone by run 2.\n", true},
      // Without a number the undo is taken back in turn: the run is done again.
      {"--undo", 0, "Run 2 taken back by run 3: 4 rows returned to their old values.\n", "", false},
      {"--undo", 0, "Run 3 taken back by run 4: 4 rows returned to their old values.\n", "", true},
  };
  for (const Step& step : steps) {
    Result result = RunCommandLine(fixture, step.flags);
    EXPECT_EQ(result.exitCode, step.exitCode) << step.flags;
    EXPECT_EQ(result.out, step.out) << step.flags;
    EXPECT_EQ(result.err, step.err) << step.flags;
    // Both snapshots cover both files, so an undo that mended the balances but not the ledger, or
    // the reverse, would fail here.
    EXPECT_EQ(fixture.Dump("master2.mdb") + fixture.Dump("daily.mdb"), step.restored ? before : recalculated)
        << step.flags;
  }

  // An undo by number, of a run that is not the last.
  ASSERT_EQ(RunCommandLine(fixture, "--mode single --start 20050400 --cutoff 20050531 --account 1").exitCode,
            0);
  // This is run 6. It stands behind run 5 so that the number decides which run is undone, and it
  // touches another member, so the two do not overlap.
  ASSERT_EQ(
      RunCommandLine(fixture, "--mode single --start 20050400 --cutoff 20050531 --account 2.5").exitCode, 0);
  Result third = RunCommandLine(fixture, "--undo 5");
  EXPECT_EQ(third.exitCode, 0) << third.err;
  // One member's two rows: its ar row and its BALFWD entry. Member 1 is stale again, while member
  // 2.5 keeps the result of run 6.
  EXPECT_EQ(third.out, "Run 5 taken back by run 7: 2 rows returned to their old values.\n");
  EXPECT_EQ(fixture.Picture(1), kStaleMemberUntouched);
  EXPECT_EQ(fixture.Picture(2.5), kStaleMemberRecalculated);
}

TEST(CommandLineRun, UndoLeavesWhatAnotherProgramChangedAndSaysSo) {
  LedgerFixture fixture;
  fixture.AddStaleMember(1);
  ASSERT_EQ(RunCommandLine(fixture, kBatchRun).exitCode, 0);
  // Stands in for another program that writes after the run. The run had stored 150, so the undo
  // finds 5, a value it did not write, and must not overwrite it with the old 11.
  fixture.Exec("master2.mdb", "update ar set balfwd = 5 where acctnumber = 1");
  Result result = RunCommandLine(fixture, "--undo");
  // Exit code 4 sets an undo that left something apart from a complete one, so a script can notice
  // it without reading the text.
  EXPECT_EQ(result.exitCode, 4) << result.err;
  EXPECT_EQ(result.out,
            "Run 1 taken back by run 2: 2 rows returned to their old values.\n"
            "1 fields were changed by another program since the run and are left as they are:\n"
            "  master2.mdb ar 1: balfwd holds 5, the run wrote 150\n");
  // The decision is made field by field: balfwd stays 5 while the other six balances of the same
  // row return to 12 to 17 and the entry to 999. The row still counts among the 2 returned.
  EXPECT_EQ(fixture.Picture(1),
            "20050400 BALFWD 100 | 20050410 1001 50 | 20050500 BALFWD 999 || ar 5 12 13 14 15 16 17");
}

}  // namespace
}  // namespace quellat::testing

namespace quellat::testing {
namespace {

// The tables on a server, named by the flags: the run, its report, the history and the
// undo all work there, and nothing is written into the folder but the report.
TEST(CommandLineOnAServer, RunsListsAndUndoesInTheDatabase) {
  // MissingFor gives the reason when this kind of store cannot be used here, and the reason
  // becomes the skip message.
  if (const auto missing = MissingFor(StoreKind::PostgresOdbc)) GTEST_SKIP() << *missing;
  LedgerFixture fixture;  // the folder the program works in; its files must stay as they are
  const std::string before = Slurp(fixture.Dir() / "master2.mdb") + Slurp(fixture.Dir() / "daily.mdb");
  std::optional<StoreCase> server;
  for (const StoreCase& storeCase : StoreCases())
    if (storeCase.kind == StoreKind::PostgresOdbc) server = storeCase;
  ASSERT_TRUE(server);
  BillingTables tables(*server);
  tables.AddStaleMember(1001);
  tables.AddStaleMember(1002);
  // The connection strings are put in single quotes because the semicolons between their parts
  // would otherwise end the shell command.
  const std::string db =
      "--master-db '" + tables.MasterConnection() + "' --daily-db '" + tables.DailyConnection() + "' ";
  const std::string run = db + "--mode all --start 20050400 --cutoff 20050531 --quiet ";

  // The journal's tables are made once, and the grants named for the billing login.
  for (const char* found : {"created, of format 2", "already of format 2"}) {
    // The same command is given twice: the first pass has to create the tables, the second has to
    // find them and leave them, and both print the grants.
    const Result setup = RunProgram(fixture, db + "--setup-server clerk");
    EXPECT_EQ(setup.exitCode, 0) << setup.err;
    EXPECT_NE(setup.out.find(std::string("in daily's database: ") + found), std::string::npos) << setup.out;
    EXPECT_NE(setup.out.find("grant select, update on ar to \"clerk\""), std::string::npos) << setup.out;
  }
  // With no connection flags the program is on plain files, where there are no tables to set up,
  // so it is a usage error.
  const Result onFiles = RunProgram(fixture, "--setup-server");
  EXPECT_EQ(onFiles.exitCode, 2);
  EXPECT_NE(onFiles.err.find("--setup-server makes the journal's tables on a database server"),
            std::string::npos)
      << onFiles.err;

  const Result ran = RunProgram(fixture, run + "--report r.csv");
  EXPECT_EQ(ran.exitCode, 0) << ran.err;
  EXPECT_EQ(tables.Picture(1001), kStaleMemberRecalculated);
  // The stored balance goes from 11 to 150, a difference of 139, with 3 entries read and 1 BALFWD
  // rewritten and changed. The comma at the end stands before an empty warnings field.
  EXPECT_EQ(Slurp(fixture.Dir() / "r.csv"),
            "account,balfwd_before,balfwd_after,difference,entries,balfwd_rewritten,balfwd_changed,warnings\n"
            "1001,11,150,139,3,1,1,\n1002,11,150,139,3,1,1,\n");

  const Result history = RunProgram(fixture, db + "--history");
  EXPECT_EQ(history.exitCode, 0) << history.err;
  EXPECT_NE(history.out.find(" all "), std::string::npos) << history.out;
  const Result undo = RunProgram(fixture, db + "--undo");
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  // The number 1 shows that neither the two setups nor the history took a run number.
  EXPECT_EQ(undo.out.rfind("Run 1 taken back by run 2", 0), 0u) << undo.out;
  EXPECT_EQ(tables.Picture(1001), kStaleMemberUntouched);

  // On a server the journal lives in the database, so a journal file in the folder would mean that
  // the run was recorded in the wrong place.
  EXPECT_FALSE(std::filesystem::exists(fixture.Dir() / ledger::kJournalFile));
  EXPECT_EQ(Slurp(fixture.Dir() / "master2.mdb") + Slurp(fixture.Dir() / "daily.mdb"), before);
}

}  // namespace
}  // namespace quellat::testing
