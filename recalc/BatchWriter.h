#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ledger/Journal.h"
#include "ledger/LedgerStore.h"
#include "recalc/MemberPlan.h"

namespace quellat::recalc {

// The moments of a batch's write, for tests that stop the program at one of them.
enum class WriteStep { Journaled, DailyCommitted, MasterCommitted, Marked };

struct WritePacing {
  // A batch is written once it holds this many rows or this much time has passed since
  // its first member was read. Another program that wants to write waits at most about
  // as long as the write takes; after it the files stay free at least as long again,
  // since a waiting program's retries only get in while the lock is free.
  std::size_t maxRows = 2000;
  std::chrono::milliseconds maxAge{15};
};

// The one write path of a run: gathers finished plans, journals them, and applies them
// in short write transactions. When another program has changed a file since a batch was
// read, each member is worked out again from what the files hold then; one whose result
// differs from what was journaled is not written with the batch but worked out once more
// for the next one, outside the lock, so that nothing is written from stale values and
// nothing is journaled while the files are locked. A member that keeps changing is left
// alone after a few rounds, as is one whose row no longer holds its key.
class BatchWriter {
 public:
  using Replan = std::function<MemberPlan(const MemberJob&)>;
  using AfterStep = std::function<void(WriteStep, std::int64_t batchNumber)>;
  // Called for each member once its batch is written: `stored` false when the member was
  // left alone. Its report tells what changed. Members come in the order they were added,
  // but for one worked out again for a later batch, which comes with that batch.
  using Settled = std::function<void(const MemberPlan& plan, bool stored)>;

  // Rounds a member is worked out again for a later batch before it is left alone.
  static constexpr int kRoundsBeforeLeft = 3;

  BatchWriter(ledger::LedgerStore& store, ledger::Journal& journal, std::int64_t run, Replan replan,
              WritePacing pacing = {}, AfterStep afterStep = {}, Settled settled = {});

  // Before a member is read: a batch's reads are checked from its first member on.
  void BeforeMember();
  // Takes a member's plan; writes the batch when it is full.
  void Add(MemberPlan plan);
  // Writes what is gathered, members worked out again included. Throws StoreError, after
  // undoing what was not committed.
  void Flush();

  // Members whose results are stored (nothing to write counts as stored).
  std::int64_t MembersStored() const { return membersStored_; }
  // Rows written, and the members they belong to, in batches stored whole.
  std::int64_t RowsWritten() const { return rowsWritten_; }
  std::int64_t MembersWritten() const { return membersWritten_; }
  // The account numbers of the members another program changed during the run.
  const std::vector<std::string>& ChangedElsewhere() const { return changedElsewhere_; }
  // The first member not stored yet: the first of the batch being gathered or written.
  std::optional<std::string> FirstUnstored() const;
  // The journal's id of a batch whose write failed part-way, to be mended.
  std::optional<std::int64_t> FailedBatch() const { return failedBatch_; }
  // The failed batch was committed to both files and only its mark failed: its members are
  // stored and counted in MembersStored already, and mending it keeps them.
  bool FailedAfterCommit() const { return failedAfterCommit_; }
  // What became of members settled without a batch to record it with; the run's end
  // records them.
  std::vector<ledger::MemberFate> TakeUnrecordedFates() { return std::move(unrecorded_); }

 private:
  // Writes the batch gathered; what is worked out again opens the next one.
  void WriteGathered();
  // Writes `plans`; gives back the jobs of members to work out again for the next batch.
  std::vector<MemberJob> Write(std::vector<MemberPlan>& plans);
  void Settle(MemberPlan& plan, bool stored);
  void Step(WriteStep step) const;

  ledger::LedgerStore& store_;
  ledger::Journal& journal_;
  std::int64_t run_;
  Replan replan_;
  WritePacing pacing_;
  AfterStep afterStep_;
  Settled settled_;
  std::vector<MemberPlan> batch_;
  std::size_t rows_ = 0;
  std::chrono::steady_clock::time_point batchBegan_;
  std::chrono::steady_clock::time_point freeUntil_;
  std::int64_t batches_ = 0;
  std::int64_t membersStored_ = 0;
  std::int64_t rowsWritten_ = 0;
  std::int64_t membersWritten_ = 0;
  std::vector<std::string> changedElsewhere_;
  std::optional<std::int64_t> failedBatch_;
  bool failedAfterCommit_ = false;
  std::vector<ledger::MemberFate> unrecorded_;
  std::unordered_map<std::int64_t, int> rounds_;  // by member: times worked out again
};

// What the journal keeps of a member's fate.
ledger::MemberFate FateOf(const MemberPlan& plan);

// The account number as the status box and messages write it.
std::string AccountText(const MemberJob& job);

}  // namespace quellat::recalc
