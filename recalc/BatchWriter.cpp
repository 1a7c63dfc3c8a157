#include "recalc/BatchWriter.h"

#include <algorithm>
#include <thread>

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
  if (rows_ >= pacing_.maxRows || std::chrono::steady_clock::now() - batchBegan_ >= pacing_.maxAge) Flush();
}

void BatchWriter::Flush() {
  if (batch_.empty()) return;
  std::vector<MemberPlan> plans = std::move(batch_);
  batch_.clear();
  rows_ = 0;
  try {
    Write(plans);
  } catch (...) {
    batch_ = std::move(plans);  // not stored: the first of them is the first unstored
    throw;
  }
}

std::optional<std::string> BatchWriter::FirstUnstored() const {
  if (batch_.empty()) return std::nullopt;
  return AccountText(batch_.front().job);
}

void BatchWriter::Step(WriteStep step) const {
  if (afterStep_) afterStep_(step, batches_);
}

namespace {

// The batch's rows to write, taken out of the plans: the journal and the write work on
// the one list, so that a first run's millions of rows are never copied.
std::vector<ledger::JournaledChange> TakeChanges(std::vector<MemberPlan>& plans) {
  std::vector<ledger::JournaledChange> changes;
  for (MemberPlan& plan : plans) {
    if (plan.fate == MemberPlan::Fate::Planned)
      for (ledger::RowChange& change : plan.changes) changes.push_back({plan.job.member, std::move(change)});
    plan.changes.clear();
  }
  return changes;
}

}  // namespace

void BatchWriter::Write(std::vector<MemberPlan>& plans) {
  auto settle = [&](MemberPlan& plan, bool stored) {
    if (stored) {
      ++membersStored_;
    } else {
      changedElsewhere_.push_back(AccountText(plan.job));
      MarkLeftAlone(plan.report);
    }
    if (settled_) settled_(plan, stored);
  };
  std::vector<ledger::JournaledChange> changes = TakeChanges(plans);
  if (changes.empty()) {
    // Nothing to write: no lock, no journal.
    for (MemberPlan& plan : plans) settle(plan, plan.fate == MemberPlan::Fate::Planned);
    return;
  }

  ++batches_;
  const std::int64_t batch = journal_.RecordBatch(run_, changes);
  Step(WriteStep::Journaled);
  std::this_thread::sleep_until(freeUntil_);
  failedBatch_ = batch;
  std::vector<std::int64_t> membersLeft;
  std::chrono::steady_clock::time_point locked;
  try {
    const bool unchanged = store_.BeginWrite();
    locked = std::chrono::steady_clock::now();
    if (!unchanged) {
      for (MemberPlan& plan : plans) plan = replan_(plan.job);
      changes = TakeChanges(plans);
      journal_.ReplaceBatch(batch, changes);
    }
    // A member's rows lie together in the list.
    for (std::size_t first = 0; first < changes.size();) {
      const std::int64_t member = changes[first].member;
      store_.BeginMember();
      bool written = true;
      std::size_t end = first;
      for (; end < changes.size() && changes[end].member == member; ++end)
        if (written) written = store_.Write(changes[end].change);
      store_.EndMember(written);
      if (!written) membersLeft.push_back(member);
      first = end;
    }
    store_.Commit(ledger::BillingFile::Daily);
    Step(WriteStep::DailyCommitted);
    store_.Commit(ledger::BillingFile::Master);
    Step(WriteStep::MasterCommitted);
  } catch (...) {
    store_.AbandonWrite();
    throw;
  }
  const auto held = std::chrono::steady_clock::now() - locked;
  if (store_.LocksWholeFiles()) freeUntil_ = std::chrono::steady_clock::now() + held;

  for (MemberPlan& plan : plans) {
    const bool left = plan.fate != MemberPlan::Fate::Planned ||
                      std::find(membersLeft.begin(), membersLeft.end(), plan.job.member) != membersLeft.end();
    settle(plan, !left);
  }
  journal_.MarkApplied(batch, membersLeft, membersStored_);
  failedBatch_.reset();
  Step(WriteStep::Marked);
  store_.Tidy();
}

}  // namespace quellat::recalc
