// quellat-recalc as a user runs it: its flags, what it prints and its exit codes.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/LedgerFixture.h"

namespace quellat::testing {
namespace {

struct Result {
  int exitCode;
  std::string out;
  std::string err;
};

std::string Slurp(const std::filesystem::path& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

Result RunCommandLine(const LedgerFixture& fixture, const std::string& flags) {
  const auto out = fixture.Dir() / "out.txt", err = fixture.Dir() / "err.txt";
  const std::string command = std::string(QUELLAT_RECALC) + " -C " + fixture.Dir().string() + " " +
                              flags + " >" + out.string() + " 2>" + err.string() + " </dev/null";
  const int status = std::system(command.c_str());
  Result result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return result;
}

void AddLedger(LedgerFixture& fixture, double account) {
  fixture.AddMember(account);
  fixture.AddEntries({{account, 20050400, "BALFWD", 0, "100"},
                      {account, 20050410, "1001", 4000, "50"},
                      {account, 20050500, "BALFWD", 0, "999"}});
}

TEST(CommandLineRun, RunsAndRefusesAsTheWindowDoes) {
  struct Case {
    const char* name;
    std::string flags;
    int exitCode;
    const char* out;
    const char* errHas;  // a piece of standard error
  } cases[] = {
      {"batch", "--mode all --start 20050400 --cutoff 20050531", 0, "# 1\n# 2.5\nDone.\n", ""},
      {"single", "--mode single --start 20050400 --cutoff 20050531 --account 2.5", 0,
       "# 2.5\nDone.\n", ""},
      {"verify No rewrites the day", "--mode single --start 20050415 --cutoff 20050531 --account 1", 0,
       "# 1\nDone.\n", "Verify...: You have elected to start with a transaction other than a\n"},
      {"missing account", "--mode single --start 20050400 --cutoff 20050531 --account 7", 1,
       "# 7\nDone.\n", "QUELLAT6: Account # 7 does not exist.\n"},
      {"no account given up", "--mode single --start 20050400 --cutoff 20050531", 1, "", ""},
      {"cutoff out of range", "--mode all --start 20050400 --cutoff 20500131", 1, "",
       "QUELLAT6: Invalid date.\n"},
      {"start after cutoff", "--mode all --start 20050600 --cutoff 20050431", 1, "",
       "Oops...: Invalid choices. The starting date must be before\n    the cutoff date. Please redo.\n"},
      {"start given up", "--mode all --start 0 --cutoff 20050531", 1, "", ""},
      {"no mode", "--start 20050400 --cutoff 20050531", 2, "", "--mode is required"},
      {"bad mode", "--mode everything --start 20050400 --cutoff 20050531", 2, "", "--mode"},
  };
  for (const Case& c : cases) {
    LedgerFixture fixture;
    AddLedger(fixture, 1);
    AddLedger(fixture, 2.5);
    Result result = RunCommandLine(fixture, c.flags);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.name << "\n" << result.err;
    EXPECT_EQ(result.out, c.out) << c.name;
    EXPECT_NE(result.err.find(c.errHas), std::string::npos) << c.name << ": " << result.err;
  }
}

TEST(CommandLineRun, WritesTheRecalculatedBalances) {
  LedgerFixture fixture;
  AddLedger(fixture, 1);
  fixture.AddMember(2);
  ASSERT_EQ(RunCommandLine(fixture, "--mode all --start 20050400 --cutoff 20050531").exitCode, 0);
  EXPECT_EQ(fixture.Picture(1),
            "20050400 BALFWD 100 | 20050410 1001 50 | 20050500 BALFWD 150* || ar 150 0 150 0 0 0 0");
  ASSERT_EQ(RunCommandLine(fixture, "--mode single --start 20050400 --cutoff 20050531 --account 2 "
                                    "--zero-if-empty").exitCode, 0);
  EXPECT_EQ(fixture.Picture(2), " || ar 0 0 0 0 0 0 0");
}

TEST(CommandLineRun, RefusesDuringMonthlyProcessing) {
  LedgerFixture fixture;
  AddLedger(fixture, 1);
  std::ofstream(fixture.Dir() / "mstr2bak.mdb").close();
  const std::string before = fixture.Dump("master2.mdb") + fixture.Dump("daily.mdb");
  Result result = RunCommandLine(fixture, "--mode all --start 20050400 --cutoff 20050531");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.rfind("Oops...: You are in the middle of monthly processing.\n", 0), 0u) << result.err;
  EXPECT_EQ(fixture.Dump("master2.mdb") + fixture.Dump("daily.mdb"), before);
}

TEST(CommandLineRun, ReportsADatabaseFailure) {
  LedgerFixture fixture;
  AddLedger(fixture, 1);
  std::ofstream(fixture.Dir() / "daily.mdb", std::ios::trunc) << "not a database";
  Result result = RunCommandLine(fixture, "--mode all --start 20050400 --cutoff 20050531");
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("Database error 26: \"daily.mdb\" is not a database"), std::string::npos)
      << result.err;
}

}  // namespace
}  // namespace quellat::testing
