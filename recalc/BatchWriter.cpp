#include "recalc/BatchWriter.h"

#include <algorithm>
#include <thread>
#include <unordered_set>

#include "ledger/NumberText.h"
#include "ledger/StoreError.h"
#include "recalc/PlanMember.h"

namespace quellat::recalc {

std::string AccountText(const MemberJob& job) { return ledger::NumberText(job.account); }

BatchWriter::BatchWriter(ledger::LedgerStore& store, ledger::Journal& journal, std::int64_t run,
                         Replan replan, WritePacing pacing, AfterStep afterStep, Settled settled)
    : store_(store),
      journal_(journal),
      run_(run),
      replan_(std::move(replan)),
      pacing_(pacing),
      afterStep_(std::move(afterStep)),
      settled_(std::move(settled)) {}

void BatchWriter::BeforeMember() {
  if (!batch_.empty()) return;
  store_.MarkReads();
  batchBegan_ = std::chrono::steady_clock::now();
}

void BatchWriter::Add(MemberPlan plan) {
  rows_ += plan.changes.size();
  batch_.push_back(std::move(plan));
  if (rows_ >= pacing_.maxRows || std::chrono::steady_clock::now() - batchBegan_ >= pacing_.maxAge)
    WriteGathered();
}

void BatchWriter::Flush() {
  while (!batch_.empty()) WriteGathered();
}

void BatchWriter::WriteGathered() {
  std::vector<MemberPlan> plans = std::move(batch_);
  batch_.clear();
  rows_ = 0;
  std::vector<MemberJob> again;
  try {
    again = Write(plans);
  } catch (...) {
    // Not stored, unless only the mark failed: the first of them is the first unstored.
    if (!failedAfterCommit_) batch_ = std::move(plans);
    throw;
  }
  // Worked out again now, with the lock free, they open the next batch.
  for (const MemberJob& job : again) {
    BeforeMember();
    MemberPlan plan = replan_(job);
    rows_ += plan.changes.size();
    batch_.push_back(std::move(plan));
  }
}

std::optional<std::string> BatchWriter::FirstUnstored() const {
  if (batch_.empty()) return std::nullopt;
  return AccountText(batch_.front().job);
}

void BatchWriter::Step(WriteStep step) const {
  if (afterStep_) afterStep_(step, batches_);
}

ledger::MemberFate FateOf(const MemberPlan& plan) {
  const MemberChanges& report = plan.report;
  return {plan.job.member,      report.account,  report.balfwdBefore,
          report.balfwdAfter,   report.entries,  report.balfwdRewritten,
          report.balfwdChanged, report.warnings, report.changedElsewhere};
}

namespace {

// The batch's rows to write, taken out of the plans: the journal and the write work on
// the one list, so that a first run's millions of rows are never copied. A member's rows
// lie together, in the order of the plans.
std::vector<ledger::JournaledChange> TakeChanges(std::vector<MemberPlan>& plans) {
  std::vector<ledger::JournaledChange> changes;
  for (MemberPlan& plan : plans) {
    if (plan.fate == MemberPlan::Fate::Planned)
      for (ledger::RowChange& change : plan.changes) changes.push_back({plan.job.member, std::move(change)});
    plan.changes.clear();
  }
  return changes;
}

// Where each member's rows lie in the batch's list.
std::unordered_map<std::int64_t, std::pair<std::size_t, std::size_t>> RowsByMember(
    const std::vector<ledger::JournaledChange>& changes) {
  std::unordered_map<std::int64_t, std::pair<std::size_t, std::size_t>> rows;
  for (std::size_t first = 0; first < changes.size();) {
    std::size_t end = first;
    while (end < changes.size() && changes[end].member == changes[first].member) ++end;
    rows[changes[first].member] = {first, end};
    first = end;
  }
  return rows;
}

}  // namespace

void BatchWriter::Settle(MemberPlan& plan, bool stored) {
  if (stored) {
    ++membersStored_;
  } else {
    changedElsewhere_.push_back(AccountText(plan.job));
    MarkLeftAlone(plan.report);
  }
  if (settled_) settled_(plan, stored);
}

std::vector<MemberJob> BatchWriter::Write(std::vector<MemberPlan>& plans) {
  std::vector<ledger::JournaledChange> changes = TakeChanges(plans);
  if (changes.empty()) {
    // Nothing to write: no lock, no journal.
    for (MemberPlan& plan : plans) {
      Settle(plan, plan.fate == MemberPlan::Fate::Planned);
      unrecorded_.push_back(FateOf(plan));
    }
    return {};
  }

  ++batches_;
  const std::int64_t batch = journal_.RecordBatch(run_, changes);
  Step(WriteStep::Journaled);
  std::this_thread::sleep_until(freeUntil_);
  failedBatch_ = batch;
  const auto rowsOf = RowsByMember(changes);
  std::vector<std::int64_t> membersLeft;
  std::unordered_set<std::int64_t> workedOutAgain;
  std::int64_t rows = 0;
  std::int64_t members = 0;
  std::chrono::steady_clock::time_point locked;
  {
    ledger::WriteScope write(store_);
    locked = std::chrono::steady_clock::now();
    if (!write.Unchanged()) {
      // Reads now see the files as they stay until the commit: a member whose result
      // differs from what was journaled waits for the next batch.
      for (MemberPlan& plan : plans) {
        MemberPlan fresh = replan_(plan.job);
        const auto at = rowsOf.find(plan.job.member);
        const std::size_t first = at == rowsOf.end() ? 0 : at->second.first;
        const std::size_t end = at == rowsOf.end() ? 0 : at->second.second;
        const bool same = plan.fate == fresh.fate && fresh.changes.size() == end - first &&
                          std::equal(fresh.changes.begin(), fresh.changes.end(), changes.begin() + first,
                                     [](const ledger::RowChange& a, const ledger::JournaledChange& b) {
                                       return a == b.change;
                                     });
        if (!same) {
          workedOutAgain.insert(plan.job.member);
          continue;
        }
        fresh.changes.clear();
        plan = std::move(fresh);
      }
    }
    for (std::size_t first = 0; first < changes.size();) {
      const std::int64_t member = changes[first].member;
      const std::size_t end = rowsOf.at(member).second;
      if (!workedOutAgain.contains(member)) {
        store_.BeginMember();
        bool written = true;
        for (std::size_t i = first; i < end && written; ++i) written = store_.Write(changes[i].change);
        store_.EndMember(written);
        if (!written) {
          membersLeft.push_back(member);
        } else {
          rows += static_cast<std::int64_t>(end - first);
          ++members;
        }
      }
      first = end;
    }
    write.Commit([this](ledger::BillingFile file) {
      Step(file == ledger::BillingFile::Daily ? WriteStep::DailyCommitted : WriteStep::MasterCommitted);
    });
  }
  rowsWritten_ += rows;
  membersWritten_ += members;
  const auto held = std::chrono::steady_clock::now() - locked;
  if (store_.LocksWholeFiles()) freeUntil_ = std::chrono::steady_clock::now() + held;

  std::vector<MemberJob> again;
  std::vector<ledger::MemberFate> fates = std::move(unrecorded_);
  unrecorded_.clear();
  for (MemberPlan& plan : plans) {
    if (workedOutAgain.contains(plan.job.member)) {
      if (rowsOf.contains(plan.job.member)) membersLeft.push_back(plan.job.member);
      if (++rounds_[plan.job.member] < kRoundsBeforeLeft) {
        again.push_back(plan.job);
        continue;
      }
      plan.fate = MemberPlan::Fate::ChangedElsewhere;
    }
    const bool left = plan.fate != MemberPlan::Fate::Planned ||
                      std::find(membersLeft.begin(), membersLeft.end(), plan.job.member) != membersLeft.end();
    Settle(plan, !left);
    fates.push_back(FateOf(plan));
  }
  failedAfterCommit_ = true;
  journal_.MarkApplied(batch, membersLeft, membersStored_, fates);
  failedAfterCommit_ = false;
  failedBatch_.reset();
  Step(WriteStep::Marked);
  store_.Tidy();
  return again;
}

}  // namespace quellat::recalc
