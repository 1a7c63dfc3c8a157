// Members worked out ahead of the run on readers of the store's own, taken in order.
#include "recalc/PlanAhead.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "ledger/NumberText.h"
#include "ledger/StoreError.h"
#include "ledger/sqlite/SqliteStore.h"
#include "recalc/PlanMember.h"
#include "tests/support/LedgerFixture.h"

namespace quellat::recalc {
namespace {

using testing::LedgerFixture;

const RunParameters kParameters{ledger::RunMode::AllAccounts, 20050400, 20050532, 0};

// The jobs of an all-accounts run, as the run makes them.
std::vector<MemberJob> JobsOf(ledger::LedgerStore& store) {
  const std::vector<ledger::SelectedMember> members =
      store.SelectMembers("select * from ar where acctnumber >= 1");
  std::map<double, std::int64_t> rows;
  for (const ledger::SelectedMember& member : members) ++rows[*ledger::NumberReadOf(member.acctnumber)];
  std::vector<MemberJob> jobs;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const double account = *ledger::NumberReadOf(members[i].acctnumber);
    jobs.push_back(
        {static_cast<std::int64_t>(i), members[i], account, MemberJob::Kind::Recalculate, rows[account]});
  }
  return jobs;
}

// Who worked out which member, in what order.
struct Planned {
  std::mutex mutex;
  std::vector<std::pair<const ledger::LedgerStore*, std::int64_t>> order;

  PlanAhead::Planner Planner(std::int64_t failing = -1) {
    return [this, failing](ledger::LedgerStore& store, const MemberJob& job) {
      if (job.member == failing)
        throw ledger::StoreError(ledger::kCorrupt, "member " + std::to_string(job.member));
      MemberPlan plan = PlanMember(store, job, kParameters, ledger::LedgerWalkVariant::Batch);
      std::lock_guard lock(mutex);
      order.emplace_back(&store, job.member);
      return plan;
    };
  }
  const ledger::LedgerStore* StoreOf(std::int64_t member) {
    for (const auto& [store, planned] : order)
      if (planned == member) return store;
    return nullptr;
  }
  std::size_t PlaceOf(std::int64_t member) {
    for (std::size_t i = 0; i < order.size(); ++i)
      if (order[i].second == member) return i;
    return order.size();
  }
};

// Billing files of `members` stale members, and the store on them.
struct StaleMembers {
  explicit StaleMembers(int members) {
    for (int account = 1; account <= members; ++account) fixture.AddStaleMember(account);
    store = ledger::OpenSqliteStore();
  }
  LedgerFixture fixture;
  std::unique_ptr<ledger::LedgerStore> store;
};

PlanAhead::Options Readers(int readers) {
  PlanAhead::Options options;
  options.readers = readers;
  options.unit = 4;
  options.ahead = 12;
  return options;
}

TEST(PlanAhead, GivesThePlansInOrderWorkedOutOnReadersOfTheirOwn) {
  StaleMembers files(40);
  ledger::LedgerStore& store = *files.store;
  Planned planned;
  {
    PlanAhead ahead(store, JobsOf(store), planned.Planner(), Readers(3));
    for (std::int64_t member = 0; member < 40; ++member) {
      const MemberPlan plan = ahead.Next();
      EXPECT_EQ(plan.job.member, member);
      EXPECT_EQ(plan.runningTotal.ToText(), "150");
      EXPECT_EQ(plan.changes.size(), 2u);  // the May balance forward, and the member's row
    }
  }
  std::set<const ledger::LedgerStore*> readers;
  for (const auto& [reader, member] : planned.order) readers.insert(reader);
  EXPECT_FALSE(readers.contains(&store));
  EXPECT_GT(readers.size(), 1u);
}

// The plans worked out and not taken hold at most about `aheadRows` rows (each reader may
// pass it by the unit it began), however far `ahead` would let the readers go.
TEST(PlanAhead, WorksOutNoMoreRowsAheadThanItMayHold) {
  StaleMembers files(40);
  Planned planned;
  PlanAhead::Options options = Readers(3);
  options.ahead = 100;
  options.aheadRows = 6;  // three members' plans of two rows
  PlanAhead ahead(*files.store, JobsOf(*files.store), planned.Planner(), options);
  EXPECT_EQ(ahead.Next().job.member, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the readers go as far as they may
  {
    std::lock_guard lock(planned.mutex);
    EXPECT_LE(planned.order.size(), 1u + 3u + 3u * options.unit);
  }
  for (std::int64_t member = 1; member < 40; ++member) EXPECT_EQ(ahead.Next().job.member, member);
}

// Account 7 is held by the 7th ar row and by the last: both are worked out by the reader
// that takes the first, the first first, so that neither is worked out beside the other.
TEST(PlanAhead, MembersSharingAnAccountAreWorkedOutByOneReaderInOrder) {
  LedgerFixture fixture;
  for (int account = 1; account <= 30; ++account) fixture.AddStaleMember(account);
  fixture.AddMember(7);
  const auto store = ledger::OpenSqliteStore();
  const std::vector<MemberJob> jobs = JobsOf(*store);
  ASSERT_EQ(jobs.back().account, 7);
  ASSERT_EQ(jobs.back().arRowsWithAccount, 2);
  Planned planned;
  {
    PlanAhead ahead(*store, jobs, planned.Planner(), Readers(3));
    for (const MemberJob& job : jobs) EXPECT_EQ(ahead.Next().job.member, job.member);
  }
  EXPECT_EQ(planned.StoreOf(6), planned.StoreOf(30));
  EXPECT_LT(planned.PlaceOf(6), planned.PlaceOf(30));
}

TEST(PlanAhead, AFailureIsThrownWhenItsMemberIsTakenAfterThoseBefore) {
  StaleMembers files(20);
  for (int readers : {0, 3}) {
    Planned planned;
    PlanAhead ahead(*files.store, JobsOf(*files.store), planned.Planner(5), Readers(readers));
    for (std::int64_t member = 0; member < 5; ++member) EXPECT_EQ(ahead.Next().job.member, member) << readers;
    try {
      ahead.Next();
      ADD_FAILURE() << readers << " readers: member 5 was taken";
    } catch (const ledger::StoreError& error) {
      EXPECT_EQ(error.Text(), "member 5") << readers;
    }
  }
}

// Without readers each member is worked out on the run's own store as it is taken.
TEST(PlanAhead, WithoutReadersEachMemberIsWorkedOutOnTheStoreWhenTaken) {
  StaleMembers files(5);
  ledger::LedgerStore& store = *files.store;
  Planned planned;
  PlanAhead ahead(store, JobsOf(store), planned.Planner(), Readers(0));
  for (std::int64_t member = 0; member < 5; ++member) {
    EXPECT_EQ(planned.order.size(), static_cast<std::size_t>(member));
    EXPECT_EQ(ahead.Next().job.member, member);
  }
  for (const auto& [reader, member] : planned.order) EXPECT_EQ(reader, &store);
}

}  // namespace
}  // namespace quellat::recalc
