// quellat-recalc keeps a command line's conventions: grouped help within 80 columns with
// examples, --dry-run, reports and JSON on standard output with the status lines moved
// aside, a hint at -C when the billing files are not there, and a line per run for logs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/apps/CommandLineChild.h"
#include "tests/support/LedgerFixture.h"

namespace quellat::testing {
namespace {

using nlohmann::json;

const std::string kBatchRun = "--mode all --start 20050400 --cutoff 20050531";

TEST(CommandLineConventions, HelpIsGroupedWithExamplesWithinEightyColumns) {
  LedgerFixture fixture;
  const Result help = RunProgram(fixture, "--help");
  ASSERT_EQ(help.exitCode, 0) << help.err;
  for (const std::string& line : Lines(help.out)) EXPECT_LE(line.size(), 80u) << line;
  // The groups in their order, each once, and the examples and exit codes after them.
  std::size_t at = 0;
  for (const char* heading : {"\nRun:\n", "\nPreview and reports:\n", "\nJournal:\n", "\nServer:\n",
                              "\nOutput:\n", "\nExamples:\n", "\nExit codes:\n"}) {
    const std::size_t found = help.out.find(heading, at);
    EXPECT_NE(found, std::string::npos) << heading << help.out;
    if (found != std::string::npos) at = found;
  }
  EXPECT_EQ(help.out.find("Excludes"), std::string::npos);
  EXPECT_NE(help.out.find("  --preview, --dry-run    "), std::string::npos);
  EXPECT_NE(help.out.find("\n  6    not finished: "), std::string::npos);
}

// An auditor who may only read the billing files and their folder previews them; a run
// is refused there. As root the files' modes bind no one: the program then runs as
// nobody (setpriv), whose only rights are the others' read.
TEST(CommandLineConventions, DryRunIsAPreviewThatAUserWhoMayOnlyReadCanMake) {
  namespace fs = std::filesystem;
  LedgerFixture fixture;
  fixture.AddStaleMember(1);
  const fs::perms readable = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const fs::perms enterable = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  for (const char* file : {"master2.mdb", "daily.mdb"}) fs::permissions(fixture.Dir() / file, readable);
  fs::permissions(fixture.Dir(), readable | enterable);
  auto folderBytes = [&] {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(fixture.Dir()))
      files[entry.path().string()] = Slurp(entry.path());
    return files;
  };
  const std::map<std::string, std::string> before = folderBytes();
  const std::string as = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  auto asReader = [&](const std::string& flags) {
    const std::string out =
        (fs::temp_directory_path() / ("quellat-reader-" + std::to_string(getpid()))).string();
    const std::string command = as + QUELLAT_RECALC + " -C " + fixture.Dir().string() + " " + flags + " >" +
                                out + ".out 2>" + out + ".err";
    const int status = std::system(command.c_str());
    Result result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out + ".out"), Slurp(out + ".err")};
    fs::remove(out + ".out");
    fs::remove(out + ".err");
    return result;
  };
  const Result dry = asReader(kBatchRun + " --dry-run");
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_EQ(dry.out, "# 1\nDone.\n");
  EXPECT_NE(dry.err.find("quellat-recalc: Preview, nothing written: 1 member processed, 1 balance changed"),
            std::string::npos)
      << dry.err;
  const Result run = asReader(kBatchRun);
  EXPECT_EQ(run.exitCode, 3) << run.err;  // the same user may not write them
  EXPECT_EQ(folderBytes(), before);       // byte for byte, and nothing beside them
  fs::permissions(fixture.Dir(), fs::perms::owner_all);
}

// A report to "-" and --json put data alone on standard output: the status lines go to
// standard error, and no file named "-" is made.
TEST(CommandLineConventions, DataOnStandardOutputMovesTheStatusLinesAside) {
  LedgerFixture fixture;
  fixture.AddStaleMember(1);
  fixture.AddStaleMember(2.5);
  const Result report = RunCommandLine(fixture, kBatchRun + " --preview --report -");
  EXPECT_EQ(report.exitCode, 0) << report.err;
  EXPECT_EQ(report.out,
            "account,balfwd_before,balfwd_after,difference,entries,balfwd_rewritten,balfwd_changed,warnings\n"
            "1,11,150,139,3,1,1,\n2.5,11,150,139,3,1,1,\n");
  EXPECT_NE(report.err.find("\n# 2.5\nDone.\n"), std::string::npos) << report.err;
  EXPECT_FALSE(std::filesystem::exists(fixture.Dir() / "-"));

  const Result entries = RunCommandLine(fixture, kBatchRun + " --preview --quiet --report-entries -");
  EXPECT_EQ(entries.out,
            "account,architdate,architnum,total_before,total_after\n"
            "1,20050500,BALFWD,999,150\n2.5,20050500,BALFWD,999,150\n");

  const Result run = RunCommandLine(fixture, kBatchRun + " --json --report run.csv --report-run-columns");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const json summary = json::parse(run.out);
  EXPECT_EQ(summary["run"], 1);
  EXPECT_EQ(summary["preview"], false);
  EXPECT_EQ(summary["kind"], "all");
  EXPECT_EQ(summary["start_date"], 20050400);
  EXPECT_EQ(summary["cutoff_date"], 20050531);  // the month's last day, not day 32
  EXPECT_EQ(summary["outcome"], "done");
  EXPECT_EQ(summary["members_processed"], 2);
  EXPECT_EQ(summary["balfwd_before"], "22");
  EXPECT_EQ(summary["balfwd_after"], "300");
  EXPECT_EQ(summary["notices"], json::array());
  EXPECT_NE(run.err.find("# 1\n# 2.5\nDone.\n"), std::string::npos) << run.err;
  EXPECT_EQ(Slurp(fixture.Dir() / "run.csv"),
            "account,balfwd_before,balfwd_after,difference,entries,balfwd_rewritten,balfwd_changed,warnings,"
            "run,kind,start,cutoff,preview\n"
            "1,11,150,139,3,1,1,,1,all,2005-04 b/f,2005-05-31,no\n"
            "2.5,11,150,139,3,1,1,,1,all,2005-04 b/f,2005-05-31,no\n");

  const Result history = RunCommandLine(fixture, "--history --json");
  EXPECT_EQ(history.exitCode, 0) << history.err;
  const json runs = json::parse(history.out);
  ASSERT_EQ(runs.size(), 1u) << history.out;
  EXPECT_EQ(runs[0]["run"], 1);
  EXPECT_EQ(runs[0]["kind"], "all");
  EXPECT_EQ(runs[0]["cutoff_date"], 20050531);
  EXPECT_EQ(runs[0]["members_done"], 2);
  EXPECT_EQ(runs[0]["undone_by"], nullptr);

  const Result undo = RunCommandLine(fixture, "--undo --json");
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  const json undone = json::parse(undo.out);
  EXPECT_EQ(undone["run"], 1);
  EXPECT_EQ(undone["undo_run"], 2);
  EXPECT_EQ(undone["left_alone"], json::array());
  EXPECT_EQ(fixture.Picture(1), kStaleMemberUntouched);

  EXPECT_EQ(RunCommandLine(fixture, kBatchRun + " --json --report -").exitCode, 2);
  EXPECT_EQ(RunCommandLine(fixture, kBatchRun + " --report - --report-entries -").exitCode, 2);
}

// The wrong folder is the likeliest cause of a missing billing file: the hint names -C.
TEST(CommandLineConventions, MissingBillingFilesNameMinusC) {
  LedgerFixture fixture;
  std::filesystem::remove(fixture.Dir() / "daily.mdb");
  const std::string hint =
      "\n    Run quellat-recalc in the folder that holds master2.mdb and daily.mdb, or name that folder with "
      "-C "
      "DIR.\n";
  for (const std::string& flags : {kBatchRun, std::string("--undo")}) {
    const Result result = RunCommandLine(fixture, flags);
    EXPECT_EQ(result.exitCode, flags == "--undo" ? 1 : 3) << flags << result.err;
    if (flags == "--undo") continue;  // no journal: nothing to undo, said so
    EXPECT_NE(result.err.find("Database error 14:"), std::string::npos) << result.err;
    EXPECT_TRUE(result.err.ends_with(hint)) << result.err;
  }
}

// One line per run, preview and undo, for a scheduled run's log; syslog gets the same.
TEST(CommandLineConventions, EachRunLeavesOneLogLine) {
  LedgerFixture fixture;
  fixture.AddStaleMember(1);
  const std::string log = (fixture.Dir() / "runs.log").string();
  ASSERT_EQ(RunCommandLine(fixture, kBatchRun + " --preview --quiet --log " + log).exitCode, 0);
  ASSERT_EQ(RunCommandLine(fixture, kBatchRun + " --quiet --log " + log).exitCode, 0);
  ASSERT_EQ(RunCommandLine(fixture, "--undo --log " + log).exitCode, 0);
  const std::vector<std::string> lines = Lines(Slurp(log));
  ASSERT_EQ(lines.size(), 3u) << Slurp(log);
  const std::string folder = ", in " + fixture.Dir().string() + ": ";
  EXPECT_NE(lines[0].find("] info: preview of all accounts, 2005-04 b/f to 2005-05-31" + folder +
                          "Preview, nothing written: 1 member processed, "),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("] info: run 1 of all accounts, 2005-04 b/f to 2005-05-31" + folder +
                          "1 member processed, "),
            std::string::npos)
      << lines[1];
  EXPECT_TRUE(lines[1].ends_with(" Exit code 0.")) << lines[1];
  EXPECT_NE(lines[2].find("] info: undo of run 1 by run 2 in " + fixture.Dir().string() +
                          ": 2 rows restored, 0 fields left. Exit code 0."),
            std::string::npos)
      << lines[2];
  EXPECT_EQ(lines[0].find("quellat-recalc["), 20u) << lines[0];  // after the date and time
}

}  // namespace
}  // namespace quellat::testing
