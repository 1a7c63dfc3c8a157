// What every store does alike, run against each: the SQLite store on the billing files,
// the ODBC store on the same files, and the ODBC store on a PostgreSQL server.
#include "ledger/LedgerStore.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

#include "ledger/LedgerQueries.h"
#include "ledger/Money.h"
#include "ledger/NumberText.h"
#include "ledger/StoreError.h"
#include "recalc/JournalMending.h"
#include "recalc/RunRecalculation.h"
#include "recalc/UndoRun.h"
#include "tests/support/BillingTables.h"
#include "tests/support/JournalSamples.h"
#include "tests/support/Runs.h"

namespace quellat::ledger {
namespace {

using testing::BillingTables;
using testing::kStaleMemberRecalculated;
using testing::kStaleMemberUntouched;
using testing::StoreCase;

FieldValue Amount(const char* text) { return FieldValue::FromMoney(*Money::FromText(text, "test")); }

std::string Shown(const FieldValue& value) {
  if (value.IsNull()) return "null";
  if (value.kind() == FieldValue::Kind::Text) return value.text();
  return AmountOf(value, "test")->ToText();
}

// "date architnum total", "#" after an entry the store names (the "BALFWD" ones).
std::string Entries(const std::vector<LedgerEntry>& entries) {
  std::string text;
  for (const LedgerEntry& e : entries)
    text += (text.empty() ? "" : " | ") + Shown(e.architdate) + " " + Shown(e.architnum) + " " +
            Shown(e.rewritten[kArchittotal]) + (e.identity.empty() ? "" : "#");
  return text;
}

std::string Balances(const MemberRow& row) {
  std::string text;
  for (const FieldValue& balance : row.balances) text += (text.empty() ? "" : " ") + Shown(balance);
  return text;
}

class StoreContract : public ::testing::TestWithParam<StoreCase> {
 protected:
  void SetUp() override {
    if (const auto missing = testing::MissingFor(GetParam().kind)) GTEST_SKIP() << *missing;
    tables_ = std::make_unique<BillingTables>(GetParam());
  }
  BillingTables& Tables() { return *tables_; }

  // An all-accounts run from 20050400 to the end of May 2005 on the store under test.
  recalc::RunReport RunAllAccounts(recalc::RunOptions options) {
    return testing::RunAllAccounts([this](BackendParts parts) { return Tables().OpenBackend(parts); },
                                   options);
  }

  std::unique_ptr<BillingTables> tables_;
};

TEST_P(StoreContract, SelectsMembersByEachSelectionText) {
  for (double account : {1001.0, 1001.5, 1002.0, 0.5, -2.0, -2.5, -3.0}) Tables().AddMember(account);
  struct Case {
    std::string sql;
    std::string selected;
  };
  const std::vector<Case> cases = {
      {BatchSelectionSql(RunMode::AllAccounts), "1001 1001.5 1002"},
      {BatchSelectionSql(RunMode::MasterAccounts), "1001 1002"},
      {BatchSelectionSql(RunMode::SubAccounts), "1001.5"},
      {SingleAccountSelectionSql(1001.5), "1001.5"},
      // fix truncates toward zero: -2.5 gives -2, not -3; 0.5 gives 0.
      {"select * from ar where fix(acctnumber) = -2", "-2 -2.5"},
      {"SELECT * FROM ar WHERE FIX(acctnumber) = 0", "0.5"},
  };
  auto store = Tables().OpenStore();
  for (const Case& c : cases) {
    std::string selected;
    for (const SelectedMember& member : store->SelectMembers(c.sql))
      selected += (selected.empty() ? "" : " ") + NumberText(*NumberReadOf(member.acctnumber));
    EXPECT_EQ(selected, c.selected) << c.sql;
  }
  EXPECT_THROW(store->SelectMembers("select acctnumber from ar"), StoreError);
}

TEST_P(StoreContract, ReadsMembersByAccountAndIdentity) {
  Tables().AddMember(1001);
  Tables().AddMember(1001.5);
  auto store = Tables().OpenStore();
  const std::vector<MemberRow> rows = store->SelectAccount(1001.5);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Balances(rows[0]), "11 12 13 14 15 16 17");
  const std::optional<MemberRow> again = store->ReadMember(rows[0].identity);
  ASSERT_TRUE(again);
  EXPECT_EQ(Balances(*again), "11 12 13 14 15 16 17");
  EXPECT_TRUE(store->SelectAccount(4242).empty());

  Tables().Exec(BillingFile::Master, "delete from ar where acctnumber = 1001.5");
  EXPECT_FALSE(store->ReadMember(rows[0].identity));
}

TEST_P(StoreContract, ReadsEntriesInBothVariants) {
  Tables().AddMember(1001);
  Tables().AddEntries({{1001, 20050301, "BALFWD", 0, "1"},
                       {1001, 20050400, "BALFWD", 0, "100"},
                       {1001, 20050410, "*1002", 4000, "5"},
                       {1001, 20050410, std::nullopt, 4000, "7"},
                       {1001, 20050415, "Ü1003", 4000, "10.25"},
                       {1001, 20050701, "1004", 4000, "1000"},
                       {1002, 20050420, "1005", 4000, "3"}});
  auto store = Tables().OpenStore();
  // Entries of one date come in the order they were added; a null architnum begins with no
  // "*"; a text beyond ASCII comes back as its UTF-8.
  EXPECT_EQ(Entries(store->ReadEntries(1001, 20050400, 20050632, LedgerWalkVariant::Batch)),
            "20050400 BALFWD 100# | 20050410 *1002 5 | 20050410 null 7 | 20050415 Ü1003 10.25");
  EXPECT_EQ(Entries(store->ReadEntries(1001, 20050400, 20050632, LedgerWalkVariant::Single)),
            "20050400 BALFWD 100# | 20050410 null 7 | 20050415 Ü1003 10.25");
  EXPECT_EQ(Entries(store->ReadEntries(1003, 20050400, 20050632, LedgerWalkVariant::Batch)), "");

  const std::vector<LedgerEntry> entries =
      store->ReadEntries(1001, 20050400, 20050400, LedgerWalkVariant::Batch);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].identity, Tables().EntryIdentity("architdate = 20050400"));
  std::string rewritten;
  for (const FieldValue& value : entries[0].rewritten)
    rewritten += (rewritten.empty() ? "" : " ") + Shown(value);
  EXPECT_EQ(rewritten, "1 100 2 3 4 5 6 7");
}

// A run's reads go member after member through a long selection; each member gets its own
// entries, however many members the store reads at once.
TEST_P(StoreContract, ReadsEveryMemberOfALongSelection) {
  constexpr int kMembers = 150;
  std::string members =
      "insert into ar (id, acctnumber, balfwd, balcurrent, bal130, bal3160, bal6190, bal91120, "
      "bal121) values ";
  std::string entries =
      "insert into armonthly (id, armemberacctnum, architdate, architnum, aracctnum, archittotal) "
      "values ";
  for (int i = 1; i <= kMembers; ++i) {
    const std::string account = std::to_string(2000 + i);
    members += (i > 1 ? ", (" : "(") + std::to_string(i) + ", " + account + ", " + std::to_string(i) +
               ", 0, 0, 0, 0, 0, 0)";
    entries += (i > 1 ? ", (" : "(") + std::to_string(2 * i) + ", " + account + ", 20050400, 'BALFWD', 0, " +
               std::to_string(i) + "), (" + std::to_string(2 * i + 1) + ", " + account +
               ", 20050410, 'S', 4000, 1)";
  }
  Tables().Exec(BillingFile::Master, members);
  Tables().Exec(BillingFile::Daily, entries);
  auto store = Tables().OpenStore();
  const std::vector<SelectedMember> selected = store->SelectMembers(BatchSelectionSql(RunMode::AllAccounts));
  ASSERT_EQ(selected.size(), static_cast<std::size_t>(kMembers));
  for (std::size_t i = 0; i < selected.size(); ++i) {
    const double account = *NumberReadOf(selected[i].acctnumber);
    const std::optional<MemberRow> member = store->ReadMember(selected[i].identity);
    ASSERT_TRUE(member);
    const std::string n = std::to_string(static_cast<int>(account) - 2000);
    EXPECT_EQ(Shown(member->balances[0]), n);
    EXPECT_EQ(Entries(store->ReadEntries(account, 20050400, 20050632, LedgerWalkVariant::Batch)),
              "20050400 BALFWD " + n + "# | 20050410 S 1");
  }
}

TEST_P(StoreContract, CountsAccountsWithoutMemberAndSeesTheIndex) {
  Tables().AddMember(1001);
  Tables().AddEntries({{1001, 20050410, "1", 4000, "1"},
                       {3003, 20050410, "2", 4000, "1"},
                       {3003, 20050411, "3", 4000, "1"},
                       {4004, 20040101, "4", 4000, "1"}});
  {
    auto store = Tables().OpenStore();
    EXPECT_EQ(store->CountAccountsWithoutMember(20050400, 20050632), 1);
    EXPECT_TRUE(store->HasLedgerIndex());
  }
  Tables().Exec(BillingFile::Daily, "drop index armonthly_member_date");
  EXPECT_FALSE(Tables().OpenStore()->HasLedgerIndex());
}

// Another program's change between the reads of a batch and its write: BeginWrite tells,
// and each row is written only while it holds the key it was read with.
TEST_P(StoreContract, ChecksWritesAgainstAnotherProgramsChanges) {
  struct Case {
    std::string name;
    BillingFile file;
    std::string sql;  // another program's change; empty for none
    bool unchanged;   // what BeginWrite says
    bool entryWritten;
    bool memberWritten;
  };
  const std::vector<Case> cases = {
      {"nothing", BillingFile::Daily, "", true, true, true},
      {"sale inserted", BillingFile::Daily,
       "insert into armonthly (id, armemberacctnum, architdate, architnum, aracctnum, archittotal) "
       "values (100, 1001, 20050420, '1009', 4000, 25)",
       false, true, true},
      {"sale changed", BillingFile::Daily, "update armonthly set archittotal = 60 where architnum = '1001'",
       false, true, true},
      {"sale deleted", BillingFile::Daily, "delete from armonthly where architnum = '1001'", false, true,
       true},
      {"entry renumbered", BillingFile::Daily,
       "update armonthly set architnum = 'BALFWX' where architdate = 20050500", false, false, false},
      {"entry moved to another member", BillingFile::Daily,
       "update armonthly set armemberacctnum = 1002 where architdate = 20050500", false, false, false},
      {"entry deleted", BillingFile::Daily, "delete from armonthly where architdate = 20050500", false, false,
       false},
      {"balance changed", BillingFile::Master, "update ar set balcurrent = 99 where acctnumber = 1001", false,
       true, true},
      {"member renumbered", BillingFile::Master, "update ar set acctnumber = 5005 where acctnumber = 1001",
       false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tables_.reset();  // the last case's folder or database goes first
    tables_ = std::make_unique<BillingTables>(GetParam());
    Tables().AddStaleMember(1001);
    auto store = Tables().OpenStore();
    store->MarkReads();
    const std::vector<SelectedMember> selected = store->SelectMembers(SingleAccountSelectionSql(1001));
    ASSERT_EQ(selected.size(), 1u);
    const MemberRow member = *store->ReadMember(selected[0].identity);
    const std::vector<LedgerEntry> entries =
        store->ReadEntries(1001, 20050400, 20050532, LedgerWalkVariant::Batch);
    ASSERT_EQ(entries.size(), 3u);
    const LedgerEntry& may = entries[2];
    if (!c.sql.empty()) Tables().Exec(c.file, c.sql);

    EXPECT_EQ(store->BeginWrite(), c.unchanged);
    const RowChange entryChange{BillingFile::Daily,
                                may.identity,
                                {may.armemberacctnum, may.architdate, may.architnum},
                                {may.rewritten.begin(), may.rewritten.end()},
                                {Amount("150"), Amount("150"), Amount("0"), Amount("0"), Amount("0"),
                                 Amount("0"), Amount("0"), Amount("0")}};
    const RowChange memberChange{
        BillingFile::Master,
        member.identity,
        {member.acctnumber},
        {member.balances.begin(), member.balances.end()},
        {Amount("150"), Amount("0"), Amount("150"), Amount("0"), Amount("0"), Amount("0"), Amount("0")}};
    store->BeginMember();
    const bool entryWritten = store->Write(entryChange);
    const bool memberWritten = entryWritten && store->Write(memberChange);
    store->EndMember(entryWritten && memberWritten);
    store->Commit(BillingFile::Daily);
    store->Commit(BillingFile::Master);
    EXPECT_EQ(entryWritten, c.entryWritten);
    EXPECT_EQ(memberWritten, c.memberWritten);

    // A member kept whole, or left whole: its entry given back its old values exactly.
    const std::optional<LedgerStore::StoredRow> row = store->ReadRow(BillingFile::Daily, may.identity);
    if (c.name != "entry deleted") {
      ASSERT_TRUE(row);
      EXPECT_EQ(Shown(row->values[kArchittotal]), c.memberWritten ? "150" : "999");
    }
    const std::optional<LedgerStore::StoredRow> ar = store->ReadRow(BillingFile::Master, member.identity);
    ASSERT_TRUE(ar);
    EXPECT_EQ(Shown(ar->values[0]), c.memberWritten ? "150" : "11");
  }
}

// A plan's reads, made through a reader where the store has readers, compared within a
// checked write after another program's change: only the members it touched read
// otherwise. A plan without prints (an undo's take-back) is compared by its row.
TEST_P(StoreContract, ComparesWhatEachPlanReadWithTheTablesAsTheyAre) {
  struct Case {
    std::string name;
    BillingFile file;
    std::string sql;                 // another program's change; empty for none
    std::vector<bool> same;          // 1001, 1002, 1001's May entry by its row
    std::vector<bool> sameOnServer;  // where rows carry a version of their own
  };
  const std::vector<Case> cases = {
      {"nothing", BillingFile::Daily, "", {true, true, true}, {true, true, true}},
      {"a sale of 1001 inserted",
       BillingFile::Daily,
       "insert into armonthly (id, armemberacctnum, architdate, architnum, aracctnum, archittotal) "
       "values (100, 1001, 20050420, '1009', 4000, 25)",
       {false, true, true},
       {false, true, true}},
      {"1002's sale changed",
       BillingFile::Daily,
       "update armonthly set archittotal = 60 where armemberacctnum = 1002 and architnum = '1001'",
       {true, false, true},
       {true, false, true}},
      {"1001's May entry changed",
       BillingFile::Daily,
       "update armonthly set archittax = 9 where armemberacctnum = 1001 and architdate = 20050500",
       {false, true, false},
       {false, true, false}},
      {"1001's balance changed",
       BillingFile::Master,
       "update ar set bal121 = 9 where acctnumber = 1001",
       {false, true, true},
       {false, true, true}},
      // A field no run reads: the files compare what was read, a server each row's version.
      {"1002's name changed",
       BillingFile::Master,
       "update ar set lastname = 'Other' where acctnumber = 1002",
       {true, true, true},
       {true, false, true}},
      {"another member's sale inserted",
       BillingFile::Daily,
       "insert into armonthly (id, armemberacctnum, architdate, architnum, aracctnum, archittotal) "
       "values (101, 3003, 20050420, '1009', 4000, 25)",
       {true, true, true},
       {true, true, true}},
  };
  const LedgerRange range{20050400, 20050532, LedgerWalkVariant::Batch};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tables_.reset();
    tables_ = std::make_unique<BillingTables>(GetParam());
    Tables().AddStaleMember(1001);
    Tables().AddStaleMember(1002);
    auto store = Tables().OpenStore();
    std::unique_ptr<LedgerStore> reader = store->OpenReader();
    LedgerStore& reads = reader ? *reader : *store;
    std::vector<ReadCheck> checks;
    std::optional<RowChange> may;
    for (const SelectedMember& member : store->SelectMembers(BatchSelectionSql(RunMode::AllAccounts))) {
      ReadCheck& check = checks.emplace_back();
      check.member = member.identity;
      check.account = *NumberReadOf(member.acctnumber);
      check.reads.othersSeen = reads.OthersSeen();
      ASSERT_TRUE(reads.ReadMember(member.identity, &check.reads.member));
      const std::vector<LedgerEntry> entries =
          reads.ReadEntries(check.account, range.start, range.cutoff, range.variant, &check.reads.ledger);
      if (check.account == 1001) {
        const LedgerEntry& entry = entries.at(2);
        may = RowChange{BillingFile::Daily,
                        entry.identity,
                        {entry.armemberacctnum, entry.architdate, entry.architnum},
                        {entry.rewritten.begin(), entry.rewritten.end()},
                        {entry.rewritten.begin(), entry.rewritten.end()}};
      }
    }
    ASSERT_EQ(checks.size(), 2u);
    ASSERT_TRUE(may);
    ReadCheck byRow;
    byRow.rows = {&*may};
    checks.push_back(byRow);
    if (reader) reader->Close();
    if (!c.sql.empty()) Tables().Exec(c.file, c.sql);

    store->BeginSnapshot();
    EXPECT_EQ(store->StillAsRead(checks, range),
              GetParam().kind == testing::StoreKind::PostgresOdbc ? c.sameOnServer : c.same);
    store->AbandonWrite();
    store->Close();
  }
}

// A view in a table's place is no table: an update through it writes another table's rows
// or none, and its changes are not seen.
TEST_P(StoreContract, RefusesAViewInPlaceOfEitherTable) {
  Tables().AddStaleMember(1001);
  for (const auto& [file, table] :
       {std::pair{BillingFile::Master, "ar"}, std::pair{BillingFile::Daily, "armonthly"}}) {
    const std::string data = std::string(table) + "_data";
    Tables().Exec(file, "alter table " + std::string(table) + " rename to " + data);
    Tables().Exec(file, "create view " + std::string(table) + " as select * from " + data);
    try {
      Tables().OpenStore();
      ADD_FAILURE() << "a view in place of " << table << " was opened";
    } catch (const StoreError& error) {
      EXPECT_NE(error.Text().find(std::string(table) + " in "), std::string::npos) << error.Text();
      EXPECT_NE(error.Text().find(" is a view, not a table"), std::string::npos) << error.Text();
    }
    Tables().Exec(file, "drop view " + std::string(table));
    Tables().Exec(file, "alter table " + data + " rename to " + std::string(table));
  }
  EXPECT_NO_THROW(Tables().OpenStore());
}

TEST_P(StoreContract, AbandonedWriteLeavesTheRowsAsTheyWere) {
  Tables().AddStaleMember(1001);
  auto store = Tables().OpenStore();
  store->MarkReads();
  const MemberRow member = store->SelectAccount(1001).at(0);
  const LedgerEntry may = store->ReadEntries(1001, 20050400, 20050532, LedgerWalkVariant::Batch).at(2);
  ASSERT_TRUE(store->BeginWrite());
  const RowChange change{BillingFile::Daily,
                         may.identity,
                         {may.armemberacctnum, may.architdate, may.architnum},
                         {may.rewritten.begin(), may.rewritten.end()},
                         {Amount("1"), Amount("2"), Amount("3"), Amount("4"), Amount("5"), Amount("6"),
                          Amount("7"), Amount("8")}};
  ASSERT_TRUE(store->Write(change));
  store->Commit(BillingFile::Daily);
  const RowChange balances{
      BillingFile::Master,
      member.identity,
      {member.acctnumber},
      {member.balances.begin(), member.balances.end()},
      {Amount("1"), Amount("2"), Amount("3"), Amount("4"), Amount("5"), Amount("6"), Amount("7")}};
  ASSERT_TRUE(store->Write(balances));
  store->AbandonWrite();
  EXPECT_EQ(Tables().Picture(1001),
            "20050400 BALFWD 100 | 20050410 1001 50 | 20050500 BALFWD 2* || ar 11 12 13 14 15 16 17");
}

// The whole system on the store: a run of all accounts, then its undo, give what they
// give on the SQLite files.
TEST_P(StoreContract, RunAndUndoGiveTheSameResultsAsOnSqlite) {
  Tables().AddStaleMember(1001);
  Tables().AddStaleMember(1002.5);
  Tables().AddMember(1003);
  Tables().AddEntries({{1003, 20050400, "BALFWD", 0, "10"}, {1003, 20050500, "BALFWD", 0, "10"}});

  recalc::RunOptions options;
  options.pacing = {1, std::chrono::milliseconds(0)};  // a batch for each member
  const recalc::RunReport report = RunAllAccounts(options);
  EXPECT_EQ(report.outcome, recalc::RunOutcome::Done);
  EXPECT_EQ(report.membersStored, 3);
  EXPECT_TRUE(report.changedElsewhere.empty());
  EXPECT_EQ(Tables().Picture(1001), kStaleMemberRecalculated);
  EXPECT_EQ(Tables().Picture(1002.5), kStaleMemberRecalculated);
  // The rewrite sets architbase to the total and the other fields to 0.
  EXPECT_EQ(Tables().Picture(1003), "20050400 BALFWD 10 | 20050500 BALFWD 10* || ar 10 0 10 0 0 0 0");

  Backend backend = Tables().OpenBackend();
  const recalc::UndoResult undone = recalc::UndoRun(*backend.store, *backend.journal, std::nullopt);
  EXPECT_EQ(undone.run, report.run);
  EXPECT_TRUE(undone.leftAlone.empty());
  EXPECT_EQ(Tables().Picture(1001), kStaleMemberUntouched);
  EXPECT_EQ(Tables().Picture(1002.5), kStaleMemberUntouched);
  EXPECT_EQ(Tables().Picture(1003), "20050400 BALFWD 10 | 20050500 BALFWD 10 || ar 11 12 13 14 15 16 17");
}

// A sale posted between the reads of a batch and its write: the batch is worked out again
// inside the write, with the sale.
TEST_P(StoreContract, RunWorksABatchOutAgainWhenASaleComesBetweenReadAndWrite) {
  Tables().AddStaleMember(1001);
  Tables().AddStaleMember(1002);
  recalc::RunOptions options;
  options.pacing = {1000000, std::chrono::hours(1)};  // both members in one batch
  bool posted = false;
  options.afterStep = [&](recalc::WriteStep step, std::int64_t) {
    if (step != recalc::WriteStep::Journaled || posted) return;
    posted = true;
    Tables().Exec(BillingFile::Daily,
                  "insert into armonthly (id, armemberacctnum, architdate, architnum, aracctnum, "
                  "archittotal) values (100, 1001, 20050420, '1009', 4000, 25)");
  };
  const recalc::RunReport report = RunAllAccounts(options);
  EXPECT_TRUE(posted);
  EXPECT_EQ(report.membersStored, 2);
  EXPECT_TRUE(report.changedElsewhere.empty());
  EXPECT_EQ(Tables().Picture(1001),
            "20050400 BALFWD 100 | 20050410 1001 50 | 20050420 1009 25* | 20050500 BALFWD 175* "
            "|| ar 175 0 175 0 0 0 0");
  EXPECT_EQ(Tables().Picture(1002), kStaleMemberRecalculated);
}

// A run killed at each step of a batch's write, on the store with its own journal: the
// next start mends the batch from the journal, member by member, and a run again
// finishes what is left.
TEST_P(StoreContract, AKillAtAnyStepIsMendedAndARunAgainFinishes) {
  // A batch's mark goes with the next batch's record: a kill once batch 2 is marked
  // leaves batch 3 journaled and pending. The last batch's mark goes with the run's end.
  struct Case {
    recalc::WriteStep step;
    std::int64_t batch;
    bool pending;
    int stored;  // members stored whole by then
  } cases[] = {
      {recalc::WriteStep::Journaled, 2, true, 1},      {recalc::WriteStep::Compared, 2, true, 1},
      {recalc::WriteStep::DailyCommitted, 2, true, 1}, {recalc::WriteStep::MasterCommitted, 2, true, 2},
      {recalc::WriteStep::Marked, 2, true, 2},         {recalc::WriteStep::Marked, 3, false, 3},
  };
  const double accounts[] = {1001, 1002, 1003};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.step)) + " in batch " + std::to_string(c.batch));
    tables_.reset();
    tables_ = std::make_unique<BillingTables>(GetParam());
    for (double account : accounts) Tables().AddStaleMember(account);
    recalc::RunOptions options;
    options.pacing = {1, std::chrono::milliseconds(0)};  // a batch for each member
    const int exitCode = testing::ExitCodeOfChild([&] {
      options.afterStep = [c](recalc::WriteStep at, std::int64_t batch) {
        if (at == c.step && batch == c.batch) _exit(0);
      };
      RunAllAccounts(options);
    });
    ASSERT_EQ(exitCode, 0) << "1: the run ended first; 2: it failed";

    {
      Backend backend = Tables().OpenBackend();
      EXPECT_EQ(backend.journal->PendingBatches().size(), c.pending ? 1u : 0u);
      const std::vector<recalc::MendedRun> mended =
          recalc::MendInterruptedRuns(*backend.store, *backend.journal);
      EXPECT_EQ(mended.size(), c.pending ? 1u : 0u);
      EXPECT_TRUE(backend.journal->PendingBatches().empty());
      EXPECT_EQ(backend.journal->Runs().at(0).outcome, c.pending ? "interrupted" : "done");
      backend.Close();
    }
    // A member is stored only once both files had committed.
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(Tables().Picture(accounts[i]),
                i < c.stored ? kStaleMemberRecalculated : kStaleMemberUntouched)
          << accounts[i];

    options.afterStep = {};
    EXPECT_EQ(RunAllAccounts(options).outcome, recalc::RunOutcome::Done);
    for (double account : accounts) EXPECT_EQ(Tables().Picture(account), kStaleMemberRecalculated);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreContract, ::testing::ValuesIn(testing::StoreCases()),
                         [](const ::testing::TestParamInfo<StoreCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quellat::ledger
