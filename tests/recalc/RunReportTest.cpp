// What a run tells of itself: the change report of each member, the summary, progress,
// and a preview that works everything out and writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ledger/Journal.h"
#include "ledger/ValueCodec.h"
#include "ledger/sqlite/JournalFile.h"
#include "ledger/sqlite/SqliteStore.h"
#include "recalc/ChangeReportCsv.h"
#include "recalc/ReportColumns.h"
#include "recalc/RunRecalculation.h"
#include "recalc/UndoRun.h"
#include "tests/support/LedgerFixture.h"
#include "tests/support/ScriptedOperator.h"

namespace quellat::recalc {
namespace {

using testing::LedgerFixture;
using testing::ScriptedOperator;

// Gathers the report's lines as the CSV writes them.
struct Lines : ChangeListener {
  std::vector<std::string> lines;
  std::vector<std::string> entries;
  void MemberSettled(const MemberChanges& member) override {
    lines.push_back(MemberReportLine(member));
    const std::string rewrites = EntryReportLines(member);
    if (!rewrites.empty()) entries.push_back(rewrites);
  }
};

struct Ran {
  RunReport report;
  Lines lines;
  std::vector<RunProgress> progress;
};

Ran RunAll(bool preview, ScriptedOperator& op) {
  Ran ran;
  WindowState state;
  GoLocals locals;
  RunOptions options;
  options.openBackend = testing::FilesBackend();
  options.preview = preview;
  options.listener = &ran.lines;
  options.listRewrites = true;
  // Every member in one batch: both rows of a shared number are worked out before either
  // is stored, whatever the machine's pace.
  options.pacing = {1000000, std::chrono::hours(1)};
  const RunParameters parameters{RunMode::AllAccounts, 20050400, 20050632, 0};
  ran.report = RunRecalculation(parameters, state, locals, op, options);
  ran.progress = op.progress;
  return ran;
}

Ran RunAll(bool preview) {
  ScriptedOperator op;
  return RunAll(preview, op);
}

std::string Bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Three members: one stale, one that stands, one without entries; the stale one's
// number is held by a second ar row too, and a ledger account has no member at all.
void AddMembers(LedgerFixture& fixture) {
  fixture.AddStaleMember(1001);
  fixture.AddMember(1002);
  fixture.AddEntries({{1002, 20050400, "BALFWD", 0, "20"}, {1002, 20050500, "BALFWD", 0, "20"}});
  fixture.AddMember(1003);
  fixture.AddMember(1001);
  fixture.AddEntries({{555, 20050410, "1", 4000, "5"}});
}

// 1002's later balance forward holds its total already; its other fields are rewritten.
// 1001's second ar row is reset to the same total; the ledger both share is rewritten once,
// with the first.
const std::vector<std::string> kReport = {
    "1001,11,150,139,3,1,1,the account number is held by 2 ar rows",
    "1002,11,20,9,2,1,0,",
    "1003,11,11,0,0,0,0,",
    "1001,11,150,139,3,0,0,the account number is held by 2 ar rows",
};
const std::vector<std::string> kEntries = {"1001,20050500,BALFWD,999,150\n", "1002,20050500,BALFWD,20,20\n"};

TEST(RunReport, TellsEachMemberAndTheWholeRun) {
  LedgerFixture fixture;
  AddMembers(fixture);
  const Ran ran = RunAll(false);
  EXPECT_EQ(ran.lines.lines, kReport);
  EXPECT_EQ(ran.lines.entries, kEntries);
  EXPECT_EQ(fixture.Picture(1001),
            std::string(testing::kStaleMemberRecalculated) + " || ar 150 0 150 0 0 0 0");

  const RunSummary& s = ran.report.summary;
  EXPECT_FALSE(s.preview);
  EXPECT_EQ(s.membersSelected, 4);
  EXPECT_EQ(s.membersProcessed, 4);
  EXPECT_EQ(s.membersStored, 4);
  EXPECT_EQ(s.balancesChanged, 3);
  EXPECT_EQ(s.balfwdBefore.ToText(), "44");
  EXPECT_EQ(s.balfwdAfter.ToText(), "331");
  EXPECT_EQ(s.entriesRewritten, 2);
  EXPECT_EQ(s.warnings, 3);  // the two shared numbers, and the ledger account of no member
  EXPECT_EQ(ran.report.accountsWithoutMember, 1);
  EXPECT_EQ(s.membersLeft, 0);
  EXPECT_EQ(SummaryText(s).rfind("4 members processed, 3 balances changed, balance forward 44.00 before "
                                 "and 331.00 after, 2 entries rewritten, 3 warnings, in ",
                                 0),
            0u)
      << SummaryText(s);

  // Progress starts at none done and ends at every member.
  ASSERT_GE(ran.progress.size(), 2u);
  EXPECT_EQ(ran.progress.front().membersDone, 0);
  EXPECT_EQ(ran.progress.back().membersDone, 4);
  EXPECT_EQ(ran.progress.back().membersSelected, 4);
  EXPECT_EQ(ran.progress.back().timeLeft, std::chrono::seconds(0));
}

TEST(RunReport, APreviewWritesNothingAndReportsWhatTheRunThenDoes) {
  LedgerFixture fixture;
  AddMembers(fixture);
  const std::filesystem::path master = fixture.Dir() / "master2.mdb";
  const std::filesystem::path daily = fixture.Dir() / "daily.mdb";
  const std::string masterBefore = Bytes(master);
  const std::string dailyBefore = Bytes(daily);
  const std::string dumpBefore = fixture.Dump("master2.mdb") + fixture.Dump("daily.mdb");

  const Ran preview = RunAll(true);
  EXPECT_EQ(Bytes(master), masterBefore);
  EXPECT_EQ(Bytes(daily), dailyBefore);
  EXPECT_EQ(fixture.Dump("master2.mdb") + fixture.Dump("daily.mdb"), dumpBefore);
  EXPECT_FALSE(std::filesystem::exists(fixture.Dir() / ledger::kJournalFile));
  EXPECT_EQ(preview.report.run, 0);
  EXPECT_TRUE(preview.report.summary.preview);
  EXPECT_EQ(SummaryText(preview.report.summary).rfind("Preview, nothing written: ", 0), 0u);

  EXPECT_EQ(preview.lines.lines, kReport);
  EXPECT_EQ(preview.lines.entries, kEntries);

  // The run then does what the preview showed.
  const Ran run = RunAll(false);
  EXPECT_EQ(run.lines.lines, preview.lines.lines);
  EXPECT_EQ(run.lines.entries, preview.lines.entries);
  EXPECT_EQ(run.report.summary.balfwdAfter, preview.report.summary.balfwdAfter);
}

TEST(RunReport, AStopIsToldWithHowFarTheRunGot) {
  LedgerFixture fixture;
  AddMembers(fixture);
  ScriptedOperator op;
  op.onYield = [&op] {
    if (op.Statuses().size() == 2) op.stopRequested = true;  // while member 2 is worked out
  };
  const Ran ran = RunAll(false, op);
  EXPECT_EQ(ran.report.outcome, RunOutcome::Stopped);
  const RunSummary& s = ran.report.summary;
  EXPECT_TRUE(s.stopped);
  EXPECT_EQ(s.membersProcessed, 2);
  EXPECT_EQ(s.membersStored, 2);
  EXPECT_EQ(ran.lines.lines, std::vector<std::string>(kReport.begin(), kReport.begin() + 2));
  EXPECT_EQ(StoppedRunText(s),
            "The run was stopped after 2 of 4 members: their results are stored, the other 2 are "
            "untouched. Running again finishes the run.");
}

TEST(RunReport, CsvFieldsAreQuotedWhereTheyMustBe) {
  MemberChanges member;
  member.account = "1001";
  member.balfwdBefore = ledger::Money::FromUnits(-12345);
  member.warnings = {"two, in \"one\"", "second"};
  EXPECT_EQ(MemberReportLine(member), "1001,-1.2345,,,0,0,0,\"two, in \"\"one\"\"; second\"");

  std::ostringstream members;
  ChangeReportCsv csv(&members, nullptr);
  csv.MemberSettled(member);
  // Byte for byte what spreadsheets and scripts have read since the report began.
  EXPECT_EQ(members.str(),
            "account,balfwd_before,balfwd_after,difference,entries,balfwd_rewritten,balfwd_changed,warnings\n"
            "1001,-1.2345,,,0,0,0,\"two, in \"\"one\"\"; second\"\n");
  EXPECT_FALSE(csv.Failed());

  std::ofstream full("/dev/full");
  ChangeReportCsv failing(&full, nullptr);
  EXPECT_TRUE(failing.Failed());
}

// Each column of the report as the CSV writes it and the window's table shows and sorts it.
TEST(ReportColumns, EachColumnIsWrittenShownAndSortedFromItsValue) {
  MemberChanges member;
  member.account = "1234.5";
  member.balfwdBefore = ledger::Money::FromUnits(110000);
  member.balfwdAfter = ledger::Money::FromUnits(-25000);
  member.entries = 7;
  member.balfwdRewritten = 3;
  member.balfwdChanged = 2;
  member.warnings = {"no opening BALFWD", "a text, in archittotal"};
  member.changedElsewhere = true;
  const std::string warnings = "no opening BALFWD; a text, in archittotal";
  struct Case {
    const char* header;
    const char* caption;
    const char* tooltip;
    std::string csv;
    std::string table;
    ReportSortValue sort;
    ReportAlignment alignment;
  };
  const std::vector<Case> cases = {
      {"account", "Account", "The member's account number", "1234.5", "1234.5", 1234.5,
       ReportAlignment::Right},
      {"balfwd_before", "Balfwd before", "ar's balance forward before the run", "11", "11.00",
       std::int64_t{110000}, ReportAlignment::Right},
      {"balfwd_after", "Balfwd after", "ar's balance forward after the run", "-2.5", "-2.50",
       std::int64_t{-25000}, ReportAlignment::Right},
      {"difference", "Difference", "After less before", "-13.5", "-13.50", std::int64_t{-135000},
       ReportAlignment::Right},
      {"entries", "Entries", "Ledger entries walked in the run's range", "7", "7", std::int64_t{7},
       ReportAlignment::Right},
      {"balfwd_rewritten", "Rewritten", "Later BALFWD entries written", "3", "3", std::int64_t{3},
       ReportAlignment::Right},
      {"balfwd_changed", "Changed", "Of the BALFWD entries written, those whose total changed", "2", "2",
       std::int64_t{2}, ReportAlignment::Right},
      // The file has no room for why a member was left; the table tells it.
      {"warnings", "Warnings", "Odd data met in the member's ledger or ar row", "\"" + warnings + "\"",
       warnings + "; left: changed by another program during the run",
       warnings + "; left: changed by another program during the run", ReportAlignment::Left},
  };
  ASSERT_EQ(ReportColumns().size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const ReportColumn& column = ReportColumns()[i];
    SCOPED_TRACE(c.header);
    EXPECT_EQ(column.header, c.header);
    EXPECT_EQ(ReportColumnIndex(c.header), i);
    EXPECT_EQ(column.caption, c.caption);
    EXPECT_EQ(column.tooltip, c.tooltip);
    EXPECT_EQ(CsvText(column, member), c.csv);
    EXPECT_EQ(TableText(column, member), c.table);
    EXPECT_EQ(TableSortValue(column, member), c.sort);
    EXPECT_EQ(column.alignment, c.alignment);
  }
  EXPECT_EQ(MemberReportLine(member), "1234.5,11,-2.5,-13.5,7,3,2,\"" + warnings + "\"");
  EXPECT_THROW(ReportColumnIndex("total"), std::invalid_argument);
}

// What is not there is an empty field, an empty cell, and sorts after every value.
TEST(ReportColumns, WhatIsNotThereIsEmptyAndSortsLast) {
  using ledger::Money;
  struct Case {
    const char* name;
    const char* header;
    MemberChanges member;
  };
  auto member = [](std::string account, std::optional<Money> before, std::optional<Money> after) {
    MemberChanges changes;
    changes.account = std::move(account);
    changes.balfwdBefore = before;
    changes.balfwdAfter = after;
    return changes;
  };
  const std::vector<Case> cases = {
      {"no amount before", "balfwd_before", member("1", std::nullopt, Money::FromUnits(5))},
      {"no difference without the amount before", "difference",
       member("1", std::nullopt, Money::FromUnits(5))},
      {"no difference without the amount after", "difference",
       member("1", Money::FromUnits(5), std::nullopt)},
      {"a difference beyond the money range", "difference",
       member("1", Money::FromUnits(std::numeric_limits<std::int64_t>::min()), Money::FromUnits(1))},
      {"an account that is no number", "account", member("", Money::FromUnits(5), Money::FromUnits(5))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReportColumn& column = ReportColumns()[ReportColumnIndex(c.header)];
    EXPECT_EQ(CsvText(column, c.member), "");
    EXPECT_EQ(TableText(column, c.member), "");
    EXPECT_EQ(TableSortValue(column, c.member), ReportSortValue());
  }
  const ReportColumn& account = ReportColumns()[ReportColumnIndex("account")];
  EXPECT_EQ(TableText(account, member("12a", std::nullopt, std::nullopt)), "12a");
  EXPECT_EQ(TableSortValue(account, member("12a", std::nullopt, std::nullopt)), ReportSortValue());
}

TEST(RunSummaryText, CountsAreGroupedInThousands) {
  EXPECT_EQ(CountText(0), "0");
  EXPECT_EQ(CountText(999), "999");
  EXPECT_EQ(CountText(1072), "1,072");
  EXPECT_EQ(CountText(1234567), "1,234,567");
  EXPECT_EQ(CountText(-5000), "-5,000");
  EXPECT_EQ(CountText(std::numeric_limits<std::int64_t>::min()), "-9,223,372,036,854,775,808");
  // A locale's marks, as the window gives them.
  EXPECT_EQ(CountText(1234567, {".", ","}), "1.234.567");
  EXPECT_EQ(CountText(1234567, {"\u202f", ","}), "1\u202f234\u202f567");
}

// Amounts as the summary, the table and the printed report write them: grouped, and with
// two to four decimals as stored.
TEST(RunSummaryText, AmountsHaveTwoToFourDecimals) {
  struct Case {
    std::int64_t units;
    const char* text;
  } cases[] = {
      {0, "0.00"},
      {1500000, "150.00"},
      {18366704400, "1,836,670.44"},
      {986157, "98.6157"},
      {-12000, "-1.20"},
      {-412, "-0.0412"},
      {10, "0.001"},
      {std::numeric_limits<std::int64_t>::min(), "-922,337,203,685,477.5808"},
  };
  for (const Case& c : cases) EXPECT_EQ(AmountText(ledger::Money::FromUnits(c.units)), c.text) << c.units;
  EXPECT_EQ(AmountText(ledger::Money::FromUnits(18366704400), {".", ","}), "1.836.670,44");
}

// Day 00 and day 32 are the system's own: the operator reads dates.
TEST(RunSummaryText, LedgerDatesAreShownAsDates) {
  struct Case {
    double date;
    const char* text;
    double cutoffDay;
  } cases[] = {
      {20160100, "2016-01 b/f", 20160100}, {20171232, "2017-12-31", 20171231},
      {20160232, "2016-02-29", 20160229},  {21000232, "2100-02-28", 21000228},
      {20050415, "2005-04-15", 20050415},  {20050632, "2005-06-30", 20050630},
      {200532, "200532", 200532},          {100, "100", 100},
      {20051332, "20051332", 20051332},    {2005043.5, "2005043.5", 2005043.5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LedgerDateText(c.date), c.text) << c.date;
    EXPECT_EQ(CutoffDay(c.date), c.cutoffDay) << c.date;
  }
  EXPECT_EQ(DateRangeText(20160100, 20171232), "2016-01 b/f to 2017-12-31");
}

// A run that left members for another program's change says in words that it is not
// finished; a stopped one says how far it got; a preview says it wrote nothing.
TEST(RunSummaryText, TheSummarySaysWhatKindOfEndItWas) {
  RunSummary s;
  s.membersSelected = 5000;
  s.membersProcessed = 5000;
  s.balancesChanged = 1234;
  s.balfwdBefore = ledger::Money::FromUnits(12345678900);
  s.balfwdAfter = ledger::Money::FromUnits(12400000000);
  s.entriesRewritten = 9876;
  s.warnings = 3;
  s.taken = std::chrono::milliseconds(4249);
  const std::string figures =
      "5,000 members processed, 1,234 balances changed, balance forward 1,234,567.89 before and "
      "1,240,000.00 after, 9,876 entries rewritten, 3 warnings, in 4.2 s.";
  EXPECT_EQ(SummaryText(s), figures);
  EXPECT_EQ(LeftMembersText(s), "");

  RunSummary left = s;
  left.membersLeft = 3;
  EXPECT_EQ(SummaryText(left), figures +
                                   " Not finished: 3 members were changed by another program during the run "
                                   "and are left as before; run again to recalculate them.");
  left.membersLeft = 1;
  EXPECT_EQ(LeftMembersText(left),
            "Not finished: 1 member was changed by another program during the run and is left as before; run "
            "again to recalculate it.");

  RunSummary stopped = s;
  stopped.stopped = true;
  stopped.membersProcessed = 1072;
  EXPECT_EQ(SummaryText(stopped).rfind("Stopped: 1,072 of 5,000 members processed, ", 0), 0u)
      << SummaryText(stopped);

  RunSummary preview = s;
  preview.preview = true;
  EXPECT_EQ(SummaryText(preview), "Preview, nothing written: " + figures);
  EXPECT_EQ(SummaryText(s, {".", ","}).find("balance forward 1.234.567,89 before"), 49u)
      << SummaryText(s, {".", ","});
}

TEST(RunSummaryText, HowFarARunIs) {
  using std::chrono::seconds;
  struct ProgressCase {
    std::int64_t done, selected;
    std::optional<seconds> left;
    const char* text;
  } progressCases[] = {
      {1072, 5000, seconds(42), "1,072 of 5,000 members, about 42 s left"},
      {0, 5000, std::nullopt, "0 of 5,000 members"},
      {10, 100, seconds(200), "10 of 100 members, about 3 min left"},
      {1, 1000000, seconds(7530), "1 of 1,000,000 members, about 2 h 6 min left"},
      {5000, 5000, seconds(0), "5,000 of 5,000 members"},  // nothing is left
  };
  for (const ProgressCase& c : progressCases)
    EXPECT_EQ(ProgressText({c.done, c.selected, std::chrono::milliseconds(0), c.left}), c.text);

  struct LeftCase {
    seconds left;
    const char* text;
  } leftCases[] = {{seconds(0), "0 s"},          {seconds(59), "59 s"},         {seconds(60), "1 min"},
                   {seconds(89), "1 min"},       {seconds(90), "2 min"},        {seconds(3569), "59 min"},
                   {seconds(3570), "1 h 0 min"}, {seconds(90000), "25 h 0 min"}};
  for (const LeftCase& c : leftCases) EXPECT_EQ(TimeLeftText(c.left), c.text);
  EXPECT_EQ(LockWaitText("daily.mdb"), "waiting for daily.mdb, locked by another program");
}

// Two ar rows of one account: the ledger they share is journaled once, so that the undo
// finds every row as the run wrote it and gives the files back whole.
TEST(RunReport, TwoArRowsOfOneAccountShareOneLedgerPlanThatUndoTakesBackExactly) {
  LedgerFixture fixture;
  AddMembers(fixture);
  const std::string master = fixture.Dump("master2.mdb");
  const std::string daily = fixture.Dump("daily.mdb");
  const Ran ran = RunAll(false);
  std::unique_ptr<ledger::LedgerStore> store = ledger::OpenSqliteStore();
  std::unique_ptr<ledger::Journal> journal = ledger::OpenJournalFile();
  std::set<std::string> rows;  // each row's file and identity
  std::size_t changes = 0;
  for (const ledger::JournaledChange& journaled : journal->AppliedChanges(ran.report.run)) {
    ++changes;
    EXPECT_TRUE(rows.insert(std::string(ledger::FileNameOf(journaled.change.file)) + " " +
                            ledger::EncodeValues(journaled.change.identity))
                    .second)
        << "a row journaled twice, of member " << journaled.member;
  }
  EXPECT_EQ(changes, 5u);  // 1001's two ar rows and its entry; 1002's row and entry
  const UndoResult undo = UndoRun(*store, *journal, std::nullopt);
  store->Close();
  EXPECT_EQ(undo.rowsRestored, 5);
  EXPECT_EQ(undo.leftAlone, std::vector<std::string>{});
  EXPECT_EQ(fixture.Dump("master2.mdb"), master);
  EXPECT_EQ(fixture.Dump("daily.mdb"), daily);
}

}  // namespace
}  // namespace quellat::recalc
