// On a server the journal's tables are made once, by a login that may create tables;
// the billing login then works with the rights ServerGrants names and no more.
#include "ledger/backend/OpenBackend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "ledger/LedgerQueries.h"
#include "ledger/StoreError.h"
#include "recalc/RunRecalculation.h"
#include "recalc/UndoRun.h"
#include "tests/support/BillingTables.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/Runs.h"

namespace quellat::ledger {
namespace {

using testing::BillingTables;
using testing::ErrorOf;
using testing::StoreKind;

constexpr const char* kClerkPassword = "QUELLAT_TEST_CLERK_PASSWORD";

class ServerRights : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto missing = testing::MissingFor(StoreKind::PostgresOdbc)) GTEST_SKIP() << *missing;
    tables_ = std::make_unique<BillingTables>(testing::StoreCases().at(2));
    std::random_device random;
    clerk_ = "quellat_clerk_" + std::to_string(random() % 1000000);
    setenv(kClerkPassword, "clerk-secret-4711", 1);
    // A login of the billing system's kind: no right to create anything.
    Tables().Exec(BillingFile::Daily, "create role " + clerk_ + " login password 'clerk-secret-4711'");
    const std::string database = Tables().JournalRows("select current_database()").at(0).at(0);
    Tables().Exec(BillingFile::Daily, "grant connect on database " + database + " to " + clerk_);
    Tables().Exec(BillingFile::Daily, "revoke create on schema public from public");
  }
  void TearDown() override {
    if (!tables_) return;
    try {
      Tables().Exec(BillingFile::Daily, "drop owned by " + clerk_);
      tables_.reset();  // drops the database
      BillingTables::DropRole(clerk_);
    } catch (const std::exception&) {
      // The throwaway server goes with its folder.
    }
  }
  BillingTables& Tables() { return *tables_; }

  StoreChoice AsClerk() const {
    std::string text = BillingTables::WithAttribute(tables_->DailyConnection(), "Uid", clerk_);
    text = BillingTables::WithAttribute(text, "Pwd", std::string("${") + kClerkPassword + "}");
    return {text, text};
  }
  StoreChoice AsOwner() const { return {tables_->MasterConnection(), tables_->DailyConnection()}; }

  // The grants as --setup-server names them; without the journal's while it has none.
  void Grant(bool journal = true) {
    for (const ledger::Grant& grant : ServerGrants(clerk_))
      if (journal || grant.sql.find("quellat_") == std::string::npos)
        Tables().Exec(grant.database, grant.sql);
  }

  std::unique_ptr<BillingTables> tables_;
  std::string clerk_;
};

TEST_F(ServerRights, TheGrantedLoginRunsUndoesAndListsOnceTheJournalIsSetUp) {
  Tables().AddStaleMember(1001);
  EXPECT_EQ(SetUpServerJournal(AsOwner()), "created, of format 2");
  EXPECT_EQ(SetUpServerJournal(AsOwner()), "already of format 2");
  Grant();

  const recalc::RunReport report = testing::RunAllAccounts(BackendOf(AsClerk()));
  EXPECT_EQ(report.membersStored, 1);
  EXPECT_EQ(Tables().Picture(1001), testing::kStaleMemberRecalculated);

  Backend backend = OpenBackend(AsClerk(), BackendParts::StoreAndJournal);
  EXPECT_EQ(backend.journal->Runs().size(), 1u);
  EXPECT_EQ(recalc::UndoRun(*backend.store, *backend.journal, std::nullopt).run, report.run);
  EXPECT_EQ(Tables().Picture(1001), testing::kStaleMemberUntouched);
}

TEST_F(ServerRights, WithoutTheJournalsTablesTheLoginIsToldHowTheyAreMade) {
  Grant(false);  // the journal's tables are not there yet
  const StoreError error = ErrorOf([&] { OpenBackend(AsClerk(), BackendParts::Journal); });
  EXPECT_EQ(error.Number(), 8) << error.Text();
  EXPECT_NE(error.Text().find("quellat-recalc --setup-server"), std::string::npos) << error.Text();
  EXPECT_NE(error.Text().find("Pwd=***"), std::string::npos) << error.Text();
}

}  // namespace
}  // namespace quellat::ledger
