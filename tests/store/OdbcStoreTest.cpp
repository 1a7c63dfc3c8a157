// What only the store on a server shows: its errors, passwords kept out of messages,
// another program's locks, and the store chosen by quellat.ini.
#include "ledger/odbc/OdbcBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "ledger/LedgerQueries.h"
#include "ledger/StoreError.h"
#include "ledger/backend/OpenBackend.h"
#include "ledger/odbc/OdbcConnection.h"
#include "recalc/RunRecalculation.h"
#include "tests/support/BillingTables.h"
#include "tests/support/ScriptedOperator.h"

namespace quellat::ledger {
namespace {

using testing::BillingTables;
using testing::StoreKind;

// Provokes failures and lock waits on a PostgreSQL store reached through ODBC and checks the
// errors and results that come back. The fixture gives each test its own BillingTables, through
// which the test changes tables and opens stores on them. ErrorOf runs an action and returns a
// copy of the StoreError it throws. When nothing is thrown, it records a failure and returns
// number 0 with empty text, so the caller's other checks still run; exceptions of other types pass
// through.
StoreError ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const StoreError& error) {
    return error;
  }
  ADD_FAILURE() << "no StoreError";
  return StoreError(0, "");
}

class ServerStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so tables_ stays null, and GoogleTest then leaves out the
    // test body that would dereference it.
    if (const auto missing = testing::MissingFor(StoreKind::PostgresOdbc)) GTEST_SKIP() << *missing;
    tables_ = std::make_unique<BillingTables>(testing::StoreCases().at(2));
  }
  BillingTables& Tables() { return *tables_; }
  std::unique_ptr<BillingTables> tables_;
};

TEST_F(ServerStore, WrongPasswordIsRefusedWithoutShowingIt) {
  setenv("QUELLAT_TEST_WRONG_PASSWORD", "not-the-password-4711", 1);
  std::string text = Tables().MasterConnection();
  // Everything from ";Pwd=" on is cut off and replaced, so attributes after the password would be
  // lost too. The new text holds only the variable's name; the server can refuse the password only
  // once the name has been replaced by its value.
  text = text.substr(0, text.find(";Pwd=")) + ";Pwd=${QUELLAT_TEST_WRONG_PASSWORD}";
  const StoreError error = ErrorOf([&] { OpenOdbcBackend(text, text, BackendParts::Store); });
  EXPECT_EQ(error.Number(), 14);
  EXPECT_NE(error.Text().find("[08001]"), std::string::npos) << error.Text();
  EXPECT_NE(error.Text().find("password authentication failed"), std::string::npos) << error.Text();
  EXPECT_NE(error.Text().find("Pwd=***"), std::string::npos) << error.Text();
  EXPECT_EQ(error.Text().find("not-the-password-4711"), std::string::npos) << error.Text();
  // what() is checked apart from Text(), because a log or an uncaught exception would show that
  // string.
  EXPECT_EQ(std::string(error.what()).find("not-the-password-4711"), std::string::npos);
}

TEST_F(ServerStore, EngineFailuresCarryTheirState) {
  auto store = Tables().OpenStore();
  EXPECT_FALSE(store->LocksWholeFiles());  // row locks: a run's writes need no free time after them
  // 42703 is PostgreSQL's SQLSTATE for an undefined column.
  const StoreError query = ErrorOf([&] { store->SelectMembers("select * from ar where nosuchfield = 1"); });
  EXPECT_EQ(query.Number(), 1);
  EXPECT_NE(query.Text().find("[42703]"), std::string::npos) << query.Text();
  EXPECT_NE(query.Text().find("nosuchfield"), std::string::npos) << query.Text();

  Tables().Exec(BillingFile::Daily, "alter table armonthly drop column architnum");
  const StoreError field = ErrorOf([&] { Tables().OpenStore(); });
  EXPECT_EQ(field.Number(), 1);
  EXPECT_NE(field.Text().find("no such field: architnum"), std::string::npos) << field.Text();

  // "create table as" copies columns and rows but no constraints, so ar2 renamed to ar has all its
  // fields and no primary key. armonthly still lacks architnum here, so both checks below need
  // ar's fault to be reported in spite of that.
  Tables().Exec(BillingFile::Master, "create table ar2 as select * from ar");
  Tables().Exec(BillingFile::Master, "drop table ar");
  EXPECT_NE(ErrorOf([&] { Tables().OpenStore(); }).Text().find("no such table: ar"), std::string::npos);
  Tables().Exec(BillingFile::Master, "alter table ar2 rename to ar");
  EXPECT_NE(ErrorOf([&] { Tables().OpenStore(); }).Text().find("no primary key"), std::string::npos);
}

// A table without a primary key is refused with the statement that gives it one; run as
// the message gives it, on a table that holds rows, it mends the table for the store.
TEST_F(ServerStore, ATableWithoutAPrimaryKeyIsRefusedWithTheStatementThatMendsIt) {
  struct Case {
    const char* table;
    BillingFile file;
  };
  for (const Case& c : {Case{"ar", BillingFile::Master}, Case{"armonthly", BillingFile::Daily}}) {
    SCOPED_TRACE(c.table);
    // Each round starts from new tables, so the keyless ar of the first cannot cause the refusal
    // expected for armonthly in the second.
    tables_ = std::make_unique<BillingTables>(testing::StoreCases().at(2));
    Tables().AddStaleMember(1001);
    const std::string table = c.table;
    Tables().Exec(c.file, "create table keyless as select * from " + table);
    Tables().Exec(c.file, "drop table " + table);
    Tables().Exec(c.file, "alter table keyless rename to " + table);

    const StoreError refusal = ErrorOf([&] { Tables().OpenStore(); });
    EXPECT_EQ(refusal.Number(), kError);
    EXPECT_NE(refusal.Text().find(table + " in " + (c.file == BillingFile::Master ? "master2" : "daily")),
              std::string::npos)
        << refusal.Text();
    EXPECT_NE(refusal.Text().find("has no primary key"), std::string::npos) << refusal.Text();
    // The space after the name keeps "ar" from matching a statement for armonthly. The ASSERT must
    // come before substr, which throws when given npos.
    const std::size_t statement = refusal.Text().find("alter table " + table + " ");
    ASSERT_NE(statement, std::string::npos) << refusal.Text();
    // Runs the message from the statement to its very end, so any words added after the statement
    // would reach the server as SQL and fail here.
    Tables().Exec(c.file, refusal.Text().substr(statement));

    const recalc::RunParameters parameters{RunMode::AllAccounts, 20050400, 20050532, 0};
    recalc::WindowState state;
    state.runMode = RunMode::AllAccounts;
    recalc::GoLocals locals;
    testing::ScriptedOperator op;
    recalc::RunOptions options;
    options.openBackend = [this](BackendParts parts) { return Tables().OpenBackend(parts); };
    const recalc::RunReport report = recalc::RunRecalculation(parameters, state, locals, op, options);
    EXPECT_EQ(report.outcome, recalc::RunOutcome::Done);
    EXPECT_EQ(report.membersStored, 1);
    // Every entry row has gained a column, so that the picture marks each as changed.
    const std::string picture = Tables().Picture(1001);
    // April's 100 brought forward plus the sale of 50 gives the 150 carried into 20050500 and into
    // ar.
    EXPECT_NE(picture.find("20050500 BALFWD 150* || ar 150 0 150 0 0 0 0"), std::string::npos) << picture;
  }
}

// A row another program holds locked: BeginWrite tells the operator once, waits, and
// goes on when the lock is gone; a sale posted meanwhile is never kept waiting.
TEST_F(ServerStore, WaitsOutAnotherProgramsLockAndSaysSo) {
  Tables().AddStaleMember(1001);
  auto store = Tables().OpenStore();
  std::vector<BillingFile> told;
  store->OnLockWait([&](BillingFile file) { told.push_back(file); });
  // The mark comes before the reads, so that BeginWrite can tell whether anything changed since.
  store->MarkReads();
  store->ReadMember(store->SelectAccount(1001).at(0).identity);
  store->ReadEntries(1001, 20050400, 20050532, LedgerWalkVariant::Batch);

  auto other = odbc::Connection::Open(Tables().MasterConnection(), "another program");
  // With autocommit on, the row lock would end with the select itself; off, it lasts until
  // EndTransaction.
  other->SetAutocommit(false);
  other->Execute("select * from ar where acctnumber = 1001 for update", "locking a member");
  // BeginWrite blocks this thread, so the lock has to be released from another one. The main
  // thread leaves the connection alone until the join.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    other->EndTransaction(false, "releasing the lock");
  });
  const auto before = std::chrono::steady_clock::now();
  const bool unchanged = store->BeginWrite();
  const auto waited = std::chrono::steady_clock::now() - before;
  release.join();
  // The other program locked the row but changed nothing, so the wait alone must not count as a
  // change.
  EXPECT_TRUE(unchanged);
  EXPECT_EQ(told, std::vector<BillingFile>{BillingFile::Master});
  // The 400 ms may start running before the clock is read, so the bound is set lower, at 300.
  EXPECT_GE(waited, std::chrono::milliseconds(300));

  // Within the write, a sale goes in at once.
  const auto posting = std::chrono::steady_clock::now();
  Tables().Exec(BillingFile::Daily,
                "insert into armonthly (id, armemberacctnum, architdate, architnum, aracctnum, "
                "archittotal) values (50, 1001, 20050420, '1010', 4000, 5)");
  // The write is still open here, so an insert held up by it would wait until AbandonWrite below
  // and never return.
  EXPECT_LT(std::chrono::steady_clock::now() - posting, std::chrono::seconds(2));
  store->AbandonWrite();
}

TEST_F(ServerStore, QuellatIniChoosesTheServer) {
  {
    // The enclosing block closes the stream, so the whole text is written out before
    // ReadStoreChoice looks for it.
    std::ofstream ini("quellat.ini");
    ini << "[master2]\nconnection=" << Tables().MasterConnection()
        << "\n[daily]\nconnection=" << Tables().DailyConnection() << "\n";
  }
  Tables().AddMember(1001);
  const StoreChoice choice = ReadStoreChoice();
  ASSERT_TRUE(choice.OnServer());
  EXPECT_EQ(OpenBackend(choice, BackendParts::Store)
                .store->SelectMembers(BatchSelectionSql(RunMode::AllAccounts))
                .size(),
            1u);
  // Expected to be true although only the store part has been opened so far.
  EXPECT_TRUE(JournalExists(choice));
  EXPECT_TRUE(OpenBackend(choice, BackendParts::Journal).journal->Runs().empty());
  // The journal's tables are made in daily's database.
  Tables().Exec(BillingFile::Daily, "select count(*) from quellat_runs");
}

}  // namespace
}  // namespace quellat::ledger
