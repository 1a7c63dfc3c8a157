// What each change check counts as another program's change between the reads of a batch
// and its write: the server's looks at the rows that were read, the files' at the files.
#include "ledger/odbc/ChangeCheck.h"

#include <gtest/gtest.h>

#include <memory>

#include "ledger/odbc/OdbcConnection.h"
#include "ledger/odbc/StoreTables.h"
#include "ledger/odbc/TableReads.h"
#include "tests/support/BillingTables.h"

namespace quellat::ledger::odbc {
namespace {

using testing::BillingTables;
using testing::StoreCase;
using testing::StoreKind;

class ChangeCheckTest : public ::testing::TestWithParam<StoreCase> {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so an engine that is not available
    // shows as skipped and not as failed.
    if (const auto missing = testing::MissingFor(GetParam().kind)) GTEST_SKIP() << *missing;
  }
};

TEST_P(ChangeCheckTest, SeesWhatAnotherProgramChangedSinceTheReads) {
  struct Case {
    const char* name;
    BillingFile file;
    const char* sql;  // another program's change; empty for none
    // The server's check covers the member row and the ledger range that were noted, so changes to
    // other members or beyond the range leave it true.
    bool unchangedOnServer;
    // The files' check covers the files as a whole, so each change in the table below makes it
    // false, whichever row it touches.
    bool unchangedOnFiles;
  };
  // The inserted sale changes no row that was read, yet it falls within the range and must count,
  // since it would alter the member's total. Both files are changed in turn, because either could
  // make the batch's reads out of date.
  const Case cases[] = {
      {"nothing", BillingFile::Daily, "", true, true},
      {"the member's entry changed", BillingFile::Daily,
       "update armonthly set archittotal = 60 where architnum = '1001'", false, false},
      {"a sale of the member inserted", BillingFile::Daily,
       "insert into armonthly (id, armemberacctnum, architdate, architnum, aracctnum, archittotal) "
       "values (100, 1001, 20050420, '1009', 4000, 25)",
       false, false},
      {"the member's entry deleted", BillingFile::Daily, "delete from armonthly where architnum = '1001'",
       false, false},
      {"the member's row changed", BillingFile::Master,
       "update ar set balcurrent = 99 where acctnumber = 1001", false, false},
      {"the member's entry after the range changed", BillingFile::Daily,
       "update armonthly set archittotal = 6 where architdate = 20050600", true, false},
      {"another member's entry changed", BillingFile::Daily,
       "update armonthly set archittotal = 60 where armemberacctnum = 2002", true, false},
      {"another member's row changed", BillingFile::Master,
       "update ar set balcurrent = 99 where acctnumber = 2002", true, false},
  };
  // Day 00 takes in the balance forward of April and day 32 lies past the last day of May, so the
  // entry of 20050600 stays outside.
  const LedgerRange range{20050400, 20050532, LedgerWalkVariant::Batch};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so that one case's change is not there in the next.
    BillingTables billing(GetParam());
    billing.AddStaleMember(1001);
    // Dated past the range, to give the case that changes an entry the batch did not read.
    billing.AddEntries({{1001, 20050600, "1002", 4000, "5"}});
    billing.AddStaleMember(2002);
    StoreTables tables(Connection::Open(billing.MasterConnection(), "master2"),
                       Connection::Open(billing.DailyConnection(), "daily"));
    const std::unique_ptr<ChangeCheck> check = MakeChangeCheck(tables);
    // The check has to exist first: it names the version column that the member reads must fetch
    // for NoteMember.
    TableReads reads(tables, check->VersionColumn());

    // Marked before the first read, so that a change made while the reads are under way falls
    // after the mark.
    check->MarkReads();
    Statement& member = tables.Master().Prepared(reads.MemberSelect() + " where acctnumber = 1001");
    for (const ReadMemberRow& row : reads.ReadMembers(member, "reading the member"))
      check->NoteMember(row.row.identity, row.version);
    const ReadLedger ledger = reads.ReadLedgers({1001}, range).at(1001);
    ASSERT_EQ(ledger.entries.size(), 3u);
    // The ledger is noted as one fingerprint together with its range, which lets the check see
    // inserted and deleted entries as well as changed ones.
    check->NoteLedger(1001, range, ledger.fingerprint);
    // The change comes after both notes and before the writes begin, the gap the check is there to
    // cover.
    if (*c.sql) billing.Exec(c.file, c.sql);

    // Both writes are begun before the check is asked, so its answer is given with the writes
    // already open.
    for (BillingFile file : {BillingFile::Daily, BillingFile::Master})
      tables.dialect().BeginWrite(tables.ConnectionOf(file), "beginning a write");
    const bool onServer = GetParam().kind == StoreKind::PostgresOdbc;
    EXPECT_EQ(check->Unchanged(), onServer ? c.unchangedOnServer : c.unchangedOnFiles);
    // The test writes nothing of its own, so both writes are given up before the next case.
    for (BillingFile file : {BillingFile::Daily, BillingFile::Master})
      tables.dialect().AbandonWrite(tables.ConnectionOf(file), true);
  }
}

// Picks the second and third store cases by position, so the order of StoreCases matters here.
INSTANTIATE_TEST_SUITE_P(Engines, ChangeCheckTest,
                         ::testing::Values(testing::StoreCases().at(1), testing::StoreCases().at(2)),
                         [](const ::testing::TestParamInfo<StoreCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quellat::ledger::odbc
