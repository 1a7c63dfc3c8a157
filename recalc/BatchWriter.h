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

// The moments of a batch's write, for tests that stop the program, or write as another
// program, at one of them. Compared: the members read before another program's commit
// are compared, and the write locks are not taken yet (within them where the write takes
// its locks first). A batch's mark is stored with the next batch's record, or with the
// run's end: Marked of one batch comes right before Journaled of the next.
enum class WriteStep { Journaled, Compared, DailyCommitted, MasterCommitted, Marked };

struct WritePacing {
  WritePacing() = default;
  WritePacing(std::size_t rows, std::chrono::milliseconds age) : maxRows(rows), maxAge(age) {}

  // A batch is written once it holds this many rows, once this much time has passed
  // since its first member came, or once its writes would take as long as a hold is
  // meant to (BatchWriter), whichever comes first.
  std::size_t maxRows = 100000;
  std::chrono::milliseconds maxAge{200};
  // What a hold may not pass; none: as the files call for (a hold in WAL mode far
  // shorter than through a rollback journal).
  std::optional<std::chrono::milliseconds> holdLimit;
  // Each member's writes must keep their order (an undo takes a member's batches back
  // newest first): a member that keeps changing is worked out again at once for the next
  // batches, never left for the end of the run.
  bool inOrder = false;
};

// The one write path of a run: gathers finished plans, journals them, and applies them
// in short write transactions.
//
// Each batch is journaled first (with the mark of the batch before), then the files are
// left free long enough since the last write for a waiting program's busy handler to get
// in. The write then begins with a snapshot of both files in which the members read
// before another program's commit are read again and compared with what their plans read
// (LedgerStore::StillAsRead); it takes the write locks only after, and the hold is the
// writes and the commits. A member found changed is not written with its batch but worked
// out again, with the lock free, for the next one; after kRoundsBeforeLeft rounds it waits
// for the end of the run, and one that keeps changing then is left alone and named, so
// that a busy writer never stalls the run. When another program keeps committing between
// the snapshot and the lock, the write takes its locks first and compares within them.
//
// Batches are sized by what a write costs as the run measures it: their rows by the time
// a row takes to write, the hold aimed at by what a commit costs (a few milliseconds in
// WAL mode, up to a hundred and more through a rollback journal on a busy disk), so that
// commits stay a small share of the run while no other program waits longer than about
// a hold and a free time. A hold never passes its limit: when the comparison within it,
// or a slow disk, leaves too little of it, the members that fit are written and the
// others' plans go with the next batch as they are, journaled again.
class BatchWriter {
 public:
  using Replan = std::function<MemberPlan(const MemberJob&)>;
  using AfterStep = std::function<void(WriteStep, std::int64_t batchNumber)>;
  // Called for each member once its batch is written: `stored` false when the member was
  // left alone. Its report tells what changed. Members come in the order they were added,
  // but for one worked out again for a later batch, which comes with that batch.
  using Settled = std::function<void(const MemberPlan& plan, bool stored)>;

  // Rounds a member is worked out again for a later batch before it waits for the end of
  // the run, and rounds it is given there before it is left alone.
  static constexpr int kRoundsBeforeLeft = 3;
  static constexpr int kRoundsAtTheEnd = 2;

  BatchWriter(ledger::LedgerStore& store, ledger::Journal& journal, std::int64_t run, Replan replan,
              ledger::LedgerRange range, WritePacing pacing = {}, AfterStep afterStep = {},
              Settled settled = {});

  // Before a member is added: a batch's age counts from its first member on.
  void BeforeMember();
  // Takes a member's plan; writes the batch when it is full.
  void Add(MemberPlan plan);
  // Writes what is gathered, members worked out again included. Throws StoreError, after
  // undoing what was not committed.
  void Flush();
  // Flush, then the members left for the end of the run, until each is stored or left.
  void Finish();

  // Members whose results are stored (nothing to write counts as stored).
  std::int64_t MembersStored() const { return membersStored_; }
  // Rows written, and the members they belong to, in batches stored whole.
  std::int64_t RowsWritten() const { return rowsWritten_; }
  std::int64_t MembersWritten() const { return membersWritten_; }
  // The account numbers of the members another program changed during the run.
  const std::vector<std::string>& ChangedElsewhere() const { return changedElsewhere_; }
  // The first member not stored yet, by its place in the selection: of the batch being
  // gathered or written, or one left for the end of the run.
  std::optional<std::string> FirstUnstored() const;
  // The journal's id of a batch whose write failed part-way, to be mended.
  std::optional<std::int64_t> FailedBatch() const { return failedBatch_; }
  // The mark of the last batch written, which no record has carried yet: the run's end
  // stores it (RunEnd::lastMark), or MarkApplied after a failure, and then says so
  // (MarkStored).
  std::optional<ledger::AppliedMark> TakePendingMark();
  void MarkStored();
  // What became of members settled without a batch to record it with; the run's end
  // records them.
  std::vector<ledger::MemberFate> TakeUnrecordedFates() { return std::move(unrecorded_); }

 private:
  using Clock = std::chrono::steady_clock;

  // Adds a plan to the batch being gathered.
  void Gather(MemberPlan plan);
  // Writes the batch gathered; what is worked out again opens the next one.
  void WriteGathered();
  // Writes `plans`; gives back the jobs of members to work out again for the next batch,
  // and in `deferred` the plans of members beyond the hold, for the next batch as they are.
  std::vector<MemberJob> Write(std::vector<MemberPlan>& plans, std::vector<MemberPlan>& deferred);
  // Compares `checks` (of the members `checked`) within a write and writes `changes` but
  // for the members found changed, which it gives; `left` gets the members whose rows no
  // longer held their keys, `beyond` those whose writes would pass the hold's limit.
  // Commits, or with no changes only compares.
  std::vector<std::int64_t> CheckAndWrite(const std::vector<ledger::ReadCheck>& checks,
                                          const std::vector<std::int64_t>& checked,
                                          const std::vector<ledger::JournaledChange>& changes,
                                          std::vector<std::int64_t>& left, std::vector<std::int64_t>& beyond);
  // The members of `changes` but `changed`, in order, whose rows at `perRow` seconds each
  // would pass the hold's limit counted from `locked`; never the first.
  std::vector<std::int64_t> BeyondTheHold(const std::vector<ledger::JournaledChange>& changes,
                                          const std::vector<std::int64_t>& changed, Clock::time_point locked,
                                          double perRow) const;
  // What becomes of a member found changed: worked out again now, at the end of the run,
  // or, after its rounds there, left alone.
  enum class Round { Now, AtTheEnd, Left };
  Round Again(const MemberJob& job);
  void Settle(MemberPlan& plan, bool stored);
  void Step(WriteStep step, std::int64_t batch) const;
  std::size_t RowsToGather() const;
  // How long the files stay free after a hold of `held`.
  Clock::duration FreeAfter(Clock::duration held) const;

  ledger::LedgerStore& store_;
  ledger::Journal& journal_;
  std::int64_t run_;
  Replan replan_;
  ledger::LedgerRange range_;
  WritePacing pacing_;
  AfterStep afterStep_;
  Settled settled_;
  std::vector<MemberPlan> batch_;
  std::size_t rows_ = 0;
  Clock::time_point batchBegan_;
  Clock::time_point freeUntil_;
  std::int64_t batches_ = 0;
  std::int64_t membersStored_ = 0;
  std::int64_t rowsWritten_ = 0;
  std::int64_t membersWritten_ = 0;
  std::vector<std::string> changedElsewhere_;
  std::optional<std::int64_t> failedBatch_;
  std::optional<ledger::AppliedMark> pendingMark_;
  std::int64_t takenMarkBatch_ = 0;  // the batch whose mark TakePendingMark gave
  std::vector<ledger::MemberFate> unrecorded_;
  std::unordered_map<std::int64_t, int> rounds_;  // by member: times worked out again
  std::vector<MemberJob> leftForTheEnd_;
  bool atTheEnd_ = false;
  int lockFirst_ = 0;  // batches still to take their locks first
  // What writes cost, as measured: a row's write, a commit of both files, and a row's
  // share of the comparison when it is made within the hold.
  double rowSeconds_;
  double commitSeconds_;
  double compareSeconds_ = 0;
};

// What the journal keeps of a member's fate.
ledger::MemberFate FateOf(const MemberPlan& plan);

// The account number as the status box and messages write it.
std::string AccountText(const MemberJob& job);

}  // namespace quellat::recalc
