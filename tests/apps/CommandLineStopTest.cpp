// quellat-recalc stopped in the middle of a run: by Ctrl-C, by output that cannot be
// written. Each stops after a whole member and says why.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/apps/CommandLineChild.h"
#include "tests/support/LedgerFixture.h"

namespace quellat::testing {
namespace {

// Enough members that their "# N" lines fill the child's pipe many times over.
constexpr int kMembers = 3000;
const std::vector<std::string> kBatchRun = {"--mode", "all", "--start", "20050400", "--cutoff", "20050531"};

class StoppedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    AddStaleMembers(fixture_, kMembers);
    before_ = RowsByMember(fixture_);
    ASSERT_EQ(before_.size(), static_cast<std::size_t>(kMembers));
  }

  // Checks that every member is either untouched or as a whole run leaves it, the whole
  // run being the one that finishes the stopped one. Returns how many the stopped run
  // recalculated.
  int MembersRecalculatedWhole() {
    const std::map<std::string, std::string> stopped = RowsByMember(fixture_);
    const Result finish = RunCommandLine(fixture_, "--mode all --start 20050400 --cutoff 20050531 --quiet");
    EXPECT_EQ(finish.exitCode, 0) << finish.err;
    const std::map<std::string, std::string> finished = RowsByMember(fixture_);
    int recalculated = 0;
    for (const auto& [account, rows] : before_) {
      EXPECT_NE(finished.at(account), rows) << "member " << account << " not recalculated by the whole run";
      if (stopped.at(account) == finished.at(account))
        ++recalculated;
      else
        EXPECT_EQ(stopped.at(account), rows) << "member " << account << " half recalculated";
    }
    return recalculated;
  }

  LedgerFixture fixture_;
  std::map<std::string, std::string> before_;
};

TEST_F(StoppedRun, CtrlCStopsAfterAWholeMemberAndSaysHowFar) {
  std::vector<std::string> args = kBatchRun;
  args.insert(args.end(), {"--report", "report.csv"});
  ChildRun child(fixture_, args);
  ASSERT_EQ(child.ReadLines(1).rfind("# 1\n", 0), 0u);  // the run is going on
  // Stopped in the middle of a write, which must go on, not fail as broken output.
  child.WaitUntilOutputIsFull();
  child.Signal(SIGINT);
  const std::string out = child.ReadRest();
  EXPECT_EQ(child.Wait(), 130) << child.Err();
  // A stopped run ends with the stop's word, never "Done.".
  EXPECT_TRUE(out.ends_with("\nStopped.\n")) << out.substr(out.size() > 200 ? out.size() - 200 : 0);
  EXPECT_EQ(out.find("Done."), std::string::npos);

  const std::string err = child.Err();
  std::smatch stop;
  ASSERT_TRUE(std::regex_search(err, stop,
                                std::regex("quellat-recalc: The run was stopped after ([0-9,]+) of 3,000 "
                                           "members: their results are stored")))
      << err;
  EXPECT_NE(err.find("quellat-recalc: Stopped: " + stop[1].str() + " of 3,000 members processed, "),
            std::string::npos)
      << err;  // the summary
  const int recalculated = MembersRecalculatedWhole();
  EXPECT_GT(recalculated, 0);
  EXPECT_LT(recalculated, kMembers);
  EXPECT_EQ(std::regex_replace(stop[1].str(), std::regex(","), ""), std::to_string(recalculated));
  // The report holds the members the run settled, and says it is a stopped run's.
  const std::string report = Slurp(fixture_.Dir() / "report.csv");
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1 + recalculated);
  EXPECT_NE(err.find("report.csv lists only the members settled before the stop."), std::string::npos) << err;
}

TEST_F(StoppedRun, AFullDiskStopsTheRun) {
  const Result result = RunProgram(fixture_, "--mode all --start 20050400 --cutoff 20050531", "/dev/full");
  EXPECT_EQ(result.exitCode, 5) << result.err;
  EXPECT_EQ(result.err.rfind("quellat-recalc: Standard output could not be written", 0), 0u) << result.err;
  EXPECT_NE(result.err.find("quellat-recalc: The run was stopped after "), std::string::npos) << result.err;
  EXPECT_LT(MembersRecalculatedWhole(), kMembers);
}

TEST_F(StoppedRun, AClosedPipeStopsTheRun) {
  ChildRun child(fixture_, kBatchRun);
  ASSERT_EQ(child.ReadLines(2).rfind("# 1\n# 2\n", 0), 0u);
  child.CloseOutput();  // as `| head -2` does
  EXPECT_EQ(child.Wait(), 5) << child.Err();
  EXPECT_EQ(child.Err().rfind("quellat-recalc: Standard output could not be written", 0), 0u) << child.Err();
  EXPECT_LT(MembersRecalculatedWhole(), kMembers);
}

TEST_F(StoppedRun, AReportThatCannotBeWrittenStopsTheRun) {
  // A named pipe whose reader goes away: the report's next write fails mid-run.
  ASSERT_EQ(mkfifo((fixture_.Dir() / "report.csv").c_str(), 0644), 0);
  const int reader = open((fixture_.Dir() / "report.csv").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  fcntl(reader, F_SETPIPE_SZ, 4096);
  std::vector<std::string> args = kBatchRun;
  args.insert(args.end(), {"--report", "report.csv"});
  ChildRun child(fixture_, args);
  ASSERT_EQ(child.ReadLines(1).rfind("# 1\n", 0), 0u);  // the report is open and the run going on
  fcntl(reader, F_SETFL, 0);
  char header[16];
  ASSERT_EQ(read(reader, header, sizeof header), static_cast<ssize_t>(sizeof header));
  close(reader);
  child.ReadRest();
  EXPECT_EQ(child.Wait(), 5) << child.Err();
  EXPECT_NE(child.Err().find("quellat-recalc: --report \"report.csv\": could not be written to the end"),
            std::string::npos)
      << child.Err();
  EXPECT_LT(MembersRecalculatedWhole(), kMembers);
}

// True while process `pid` holds `file` open.
bool HoldsOpen(pid_t pid, const std::filesystem::path& file) {
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
    if (std::filesystem::read_symlink(fd.path(), error) == file) return true;
  return false;
}

TEST(StoppedUndo, CtrlCStopsItAfterAWholeBatchAndUndoAgainFinishesIt) {
  LedgerFixture fixture;
  constexpr int kMany = 20000;  // an undo of some seconds, so that the signal comes during it
  AddStaleMembers(fixture, kMany);
  const std::map<std::string, std::string> before = RowsByMember(fixture);
  ASSERT_EQ(RunCommandLine(fixture, "--mode all --start 20050400 --cutoff 20050531 --quiet").exitCode, 0);
  const std::map<std::string, std::string> after = RowsByMember(fixture);

  ChildRun child(fixture, {"--undo"});
  // Holding the run lock, it is past its start: the signal is the undo's to handle.
  const auto began = std::chrono::steady_clock::now();
  while (!HoldsOpen(child.Pid(), fixture.Dir() / "quellat.lock") &&
         std::chrono::steady_clock::now() - began < std::chrono::seconds(30))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  child.Signal(SIGINT);
  const std::string out = child.ReadRest();
  EXPECT_EQ(child.Wait(), 130) << child.Err();
  EXPECT_NE(out.find("Run 1 partly taken back by run 2: "), std::string::npos) << out;
  EXPECT_NE(child.Err().find("The undo was stopped after a whole batch"), std::string::npos) << child.Err();
  EXPECT_NE(child.Err().find("Undo run 1 again to take back the rest."), std::string::npos) << child.Err();
  // Every member is whole: at its old values or as the run left it.
  int back = 0;
  for (const auto& [account, rows] : RowsByMember(fixture)) {
    if (rows == before.at(account))
      ++back;
    else
      EXPECT_EQ(rows, after.at(account)) << "member " << account << " half taken back";
  }
  EXPECT_LT(back, kMany);

  const Result rest = RunCommandLine(fixture, "--undo");
  EXPECT_EQ(rest.exitCode, 0) << rest.err;
  EXPECT_EQ(rest.out.rfind("Run 1 taken back by run 3: ", 0), 0u) << rest.out;
  EXPECT_EQ(rest.out.find("changed by another program"), std::string::npos) << rest.out;
  EXPECT_EQ(RowsByMember(fixture), before);
}

}  // namespace
}  // namespace quellat::testing
