// quellat-recalc's preview and change reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include "recalc/ChangeReportCsv.h"
#include "tests/apps/CommandLineChild.h"
#include "tests/support/LedgerFixture.h"

namespace quellat::testing {
namespace {

// Runs the program as a child process on a small fixture and holds its CSV reports and closing
// summary against the billing files. The first test makes the same run twice, as a preview and
// then for real, and demands equal output, figures and reports; the preview has to come first,
// while the balances are still stale. The second takes the keys out of the report rows and looks
// up what is stored under them. File names are relative, so both tests count on the fixture's
// folder being the working folder.
const std::string kBatchRun = "--mode all --start 20050400 --cutoff 20050531";

// Splits at bare commas and knows nothing of quoted fields. An empty last field yields no element:
// "1001,11,150,139,3,1,1," gives 7 fields, not 8, so a test must not index the warnings column
// without checking the size.
std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    rows.emplace_back();
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) rows.back().push_back(field);
  }
  return rows;
}

// A stored value as a number: Seen gives "type:text".
double StoredNumber(const std::string& seen) { return std::stod(seen.substr(seen.find(':') + 1)); }

// The summary without its time, which differs from run to run.
std::string SummaryFigures(const std::string& err, const std::string& start) {
  const std::size_t at = err.find("quellat-recalc: " + start);
  if (at == std::string::npos) return "no summary in: " + err;
  // 16 is the length of "quellat-recalc: ". The figures end at the ", in " before the time; if
  // that is absent the count is huge and substr stops at the end of the text.
  const std::size_t figures = at + 16 + start.size();
  return err.substr(figures, err.find(", in ", figures) - figures);
}

TEST(CommandLineReport, PreviewWritesNothingAndPrintsWhatTheRunPrints) {
  LedgerFixture fixture;
  fixture.AddStaleMember(1);
  fixture.AddStaleMember(2.5);
  const std::string before = Slurp("master2.mdb") + Slurp("daily.mdb");

  Result preview = RunCommandLine(fixture, kBatchRun + " --preview --report preview.csv");
  EXPECT_EQ(preview.exitCode, 0) << preview.err;
  // The comparison sits inside EXPECT_TRUE because EXPECT_EQ would print the bytes of both
  // databases on a failure.
  EXPECT_TRUE(Slurp("master2.mdb") + Slurp("daily.mdb") == before) << "the preview changed a billing file";
  EXPECT_FALSE(std::filesystem::exists("quellat-journal.db"));
  const auto previewed = CsvRows(Slurp("preview.csv"));
  ASSERT_EQ(previewed.size(), 3u) << Slurp("preview.csv");
  EXPECT_EQ(previewed[1][2], "150");  // the balance forward the run would store

  Result run = RunCommandLine(fixture, kBatchRun + " --report run.csv");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(preview.out, run.out);
  EXPECT_EQ(SummaryFigures(preview.err, "Preview, nothing written: "), SummaryFigures(run.err, ""));
  EXPECT_EQ(SummaryFigures(run.err, ""),
            "2 members processed, 2 balances changed, balance forward 22.00 before and 300.00 after, "
            "2 entries rewritten, 0 warnings");
  EXPECT_EQ(Slurp("preview.csv"), Slurp("run.csv"));
  EXPECT_FALSE(Slurp("master2.mdb") + Slurp("daily.mdb") == before) << "the run changed nothing";
}

TEST(CommandLineReport, RowsAreWhatTheRunStored) {
  LedgerFixture fixture;
  fixture.AddStaleMember(1);
  fixture.AddStaleMember(2.5);
  // Member 3 brings a fraction into the sums, 5.25 on a forward of 7, so the reports are not
  // compared on whole numbers alone.
  fixture.AddEntries({{3, 20050400, "BALFWD", 0, "7"},
                      {3, 20050420, "1002", 4000, "5.25"},
                      {3, 20050500, "BALFWD", 0, "7"}});
  fixture.AddMember(3);
  Result result = RunCommandLine(fixture, kBatchRun + " --report members.csv --report-entries entries.csv");
  ASSERT_EQ(result.exitCode, 0) << result.err;

  const auto members = CsvRows(Slurp("members.csv"));
  ASSERT_EQ(members.size(), 4u) << Slurp("members.csv");
  EXPECT_EQ(Slurp("members.csv").substr(0, recalc::MemberReportHeader().size() + 1),
            recalc::MemberReportHeader() + "\n");
  for (std::size_t i = 1; i < members.size(); ++i)
    EXPECT_EQ(std::stod(members[i][2]),
              StoredNumber(
                  fixture.Seen("master2.mdb", "select balfwd from ar where acctnumber = " + members[i][0])))
        << members[i][0];

  const auto entries = CsvRows(Slurp("entries.csv"));
  // A header and one row per member: the report holds the rewritten entries, here one for each of
  // the three members, not all nine that the run read.
  ASSERT_EQ(entries.size(), 4u) << Slurp("entries.csv");
  EXPECT_EQ(entries[0][0] + "," + entries[0][1], "account,architdate");
  for (std::size_t i = 1; i < entries.size(); ++i)
    EXPECT_EQ(
        std::stod(entries[i][4]),
        StoredNumber(fixture.Seen("daily.mdb", "select archittotal from armonthly where armemberacctnum = " +
                                                   entries[i][0] + " and architdate = " + entries[i][1] +
                                                   " and architnum = '" + entries[i][2] + "'")))
        << entries[i][0];
  EXPECT_FALSE(std::filesystem::exists("members.csv.partial"));
  EXPECT_FALSE(std::filesystem::exists("entries.csv.partial"));
}

}  // namespace
}  // namespace quellat::testing
