#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ledger/LedgerStore.h"
#include "recalc/MemberPlan.h"

namespace quellat::recalc {

// Works out the members of a batch run ahead of the run, on readers of the store's own
// (LedgerStore::OpenReader), each on a thread and connections of its own, so that the
// reads and walks go on beside the writes, their commits and the time the files are left
// free. The run takes the plans in the selection's order. At most `ahead` members are
// worked out beyond the one the run takes, holding at most `aheadRows` rows to write
// (the run's next member is always worked out). Members whose account number more than one
// job holds are worked out by one reader, one after the other in the selection's order.
// A store without readers has each member worked out on the run's own store when taken.
class PlanAhead {
 public:
  using Planner = std::function<MemberPlan(ledger::LedgerStore& store, const MemberJob& job)>;

  struct Options {
    int readers = 3;
    // Members, and rows to write, worked out and not yet taken: enough for a batch to be
    // ready while the one before is written.
    std::size_t ahead = 512;
    std::size_t aheadRows = 24000;
    std::size_t unit = 16;  // members a reader takes at once
  };

  // `store` must outlive this; readers are opened here. Throws StoreError when a reader
  // cannot be opened.
  PlanAhead(ledger::LedgerStore& store, std::vector<MemberJob> jobs, Planner planner, Options options);
  // Stops the readers after the member each works out, and closes them.
  ~PlanAhead();
  PlanAhead(const PlanAhead&) = delete;
  PlanAhead& operator=(const PlanAhead&) = delete;

  // The plan of the next job, in order; waits for it. Throws what working it out threw
  // (StoreError), with the job's member not stored.
  MemberPlan Next();

 private:
  struct Slot {
    std::optional<MemberPlan> plan;
    std::exception_ptr failure;
  };
  void Read(ledger::LedgerStore& reader);
  void Stop() noexcept;

  ledger::LedgerStore& store_;
  const std::vector<MemberJob> jobs_;
  const Planner planner_;
  const Options options_;
  // Jobs by reader unit: each unit's jobs in order; a job whose account an earlier unit
  // holds goes with that unit.
  std::vector<std::vector<std::size_t>> units_;
  std::vector<std::unique_ptr<ledger::LedgerStore>> readers_;
  std::vector<std::thread> threads_;

  std::mutex mutex_;
  std::condition_variable planned_;              // a slot was filled
  std::condition_variable taken_;                // the run took a plan, or the readers are to stop
  std::unordered_map<std::size_t, Slot> slots_;  // by job: worked out and not taken yet
  std::size_t nextUnit_ = 0;
  std::size_t next_ = 0;       // the job the run takes next
  std::size_t rowsAhead_ = 0;  // rows of the plans worked out and not taken
  bool stopping_ = false;
};

}  // namespace quellat::recalc
