#include "recalc/BatchWriter.h"

#include <algorithm>
#include <array>
#include <thread>
#include <unordered_set>

#include "ledger/NumberText.h"
#include "ledger/StoreError.h"
#include "recalc/PlanMember.h"

namespace quellat::recalc {
namespace {

using namespace std::chrono_literals;

// What a hold aims at, and what it never passes. A program that has waited as long as a
// hold gets in at its busy handler's next try once the lock is free: 78 ms into its wait
// for holds up to 75 ms, 228 ms for holds up to 225 ms. Where every commit waits for the
// disk (a rollback journal), every program's own writes take long, and the run's holds may
// be longer: fewer commits, each flushing the disk several times, and fewer free times. A
// hold the comparison or a slow row made long writes the members that fit, and the rest
// with the next batch.
struct HoldTimes {
  std::chrono::milliseconds aim;
  std::chrono::milliseconds limit;
};
constexpr HoldTimes kHold{40ms, 50ms};
constexpr HoldTimes kHoldWhereCommitsWait{140ms, 200ms};
const HoldTimes& HoldOf(const ledger::LedgerStore& store) {
  return store.CommitsWaitForTheDisk() ? kHoldWhereCommitsWait : kHold;
}
// A commit that costs more than this share of the aim (a slow disk) makes the hold longer,
// up to the aim's own limit.
constexpr double kCommitsAHold = 4;
// What the aim keeps clear of the limit for a hold that takes longer than meant.
constexpr double kAimOfLimit = 0.8;
// SQLite's ordinary busy handler sleeps 1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, then
// 100 ms between tries, which come 3, 8, 18, 33, 53, 128 and 228 ms into its wait: once a
// program has waited as long as a hold, its next try comes within the sleep then. The
// files stay free that long and kFreeMargin more, and a waiting program gets in at its
// first try after the hold (a simulation of its tries against every hold from 2 to 225 ms
// finds no longer wait).
constexpr std::chrono::milliseconds BusyHandlerGap(std::chrono::steady_clock::duration held) {
  constexpr std::array<std::pair<std::chrono::milliseconds, std::chrono::milliseconds>, 7> kSleeps = {
      {{3ms, 2ms}, {8ms, 5ms}, {18ms, 10ms}, {33ms, 15ms}, {53ms, 20ms}, {128ms, 25ms}, {228ms, 50ms}}};
  for (const auto& [until, sleep] : kSleeps)
    if (held < until) return sleep;
  return 100ms;
}
constexpr auto kFreeMargin = 5ms;
// Snapshots tried before a write takes its locks first and compares within them: another
// program that commits every few milliseconds would refuse the lock to every snapshot
// whose comparison takes longer.
constexpr int kSnapshotsTried = 2;
constexpr std::array<std::chrono::milliseconds, kSnapshotsTried> kPauseAfterRefusal = {1ms, 3ms};
// Once both are refused, the next batches take their locks first, as many as this, and
// then try a snapshot again: the other program may have finished.
constexpr int kBatchesLockedFirst = 16;
// Batches this small say little of what a row costs.
constexpr std::size_t kRowsMeasured = 64;
// What a row and a commit are taken to cost until the run has measured them: the first
// batch stays small, so that the run's first members are stored soon.
constexpr double kFirstRowSeconds = 25e-6;
constexpr double kFirstCommitSeconds = 0.005;

double Seconds(std::chrono::steady_clock::duration span) {
  return std::chrono::duration<double>(span).count();
}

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
  ledger::ForEachMemberRows(changes, [&](std::int64_t member, std::size_t first, std::size_t end) {
    rows[member] = {first, end};
  });
  return rows;
}

}  // namespace

std::string AccountText(const MemberJob& job) { return ledger::NumberText(job.account); }

BatchWriter::BatchWriter(ledger::LedgerStore& store, ledger::Journal& journal, std::int64_t run,
                         Replan replan, ledger::LedgerRange range, WritePacing pacing, AfterStep afterStep,
                         Settled settled)
    : store_(store),
      journal_(journal),
      run_(run),
      replan_(std::move(replan)),
      range_(range),
      pacing_(pacing),
      afterStep_(std::move(afterStep)),
      settled_(std::move(settled)),
      rowSeconds_(kFirstRowSeconds),
      commitSeconds_(kFirstCommitSeconds) {}

void BatchWriter::BeforeMember() {
  if (batch_.empty()) batchBegan_ = Clock::now();
}

void BatchWriter::Add(MemberPlan plan) {
  Gather(std::move(plan));
  if (rows_ >= RowsToGather() || Clock::now() - batchBegan_ >= pacing_.maxAge) WriteGathered();
}

void BatchWriter::Gather(MemberPlan plan) {
  rows_ += plan.changes.size();
  batch_.push_back(std::move(plan));
}

void BatchWriter::Flush() {
  while (!batch_.empty()) WriteGathered();
}

void BatchWriter::Finish() {
  Flush();
  atTheEnd_ = true;
  while (!leftForTheEnd_.empty()) {
    const std::vector<MemberJob> jobs = std::move(leftForTheEnd_);
    leftForTheEnd_.clear();
    for (const MemberJob& job : jobs) {
      BeforeMember();
      Gather(replan_(job));
    }
    Flush();
  }
}

std::size_t BatchWriter::RowsToGather() const {
  const double base = Seconds(HoldOf(store_).aim);
  const double aim = std::clamp(kCommitsAHold * commitSeconds_, base,
                                std::max(base, kAimOfLimit * Seconds(HoldOf(store_).limit)));
  // Taking the locks first, the comparison is part of the hold.
  const double perRow = rowSeconds_ + (lockFirst_ > 0 ? compareSeconds_ : 0);
  const double rows = std::max(aim - commitSeconds_, base / 4) / perRow;
  return std::clamp<std::size_t>(static_cast<std::size_t>(rows), 1, pacing_.maxRows);
}

std::vector<std::int64_t> BatchWriter::BeyondTheHold(const std::vector<ledger::JournaledChange>& changes,
                                                     const std::vector<std::int64_t>& changed,
                                                     Clock::time_point locked, double perRow) const {
  const double left = Seconds(pacing_.holdLimit.value_or(HoldOf(store_).limit)) -
                      Seconds(Clock::now() - locked) - commitSeconds_;
  const double fit = std::max(0.0, left / perRow);
  std::vector<std::int64_t> beyond;
  std::size_t rows = 0;
  bool first = true;  // one member at least, or the run would not go on
  ledger::ForEachMemberRows(changes, [&](std::int64_t member, std::size_t begin, std::size_t end) {
    if (std::find(changed.begin(), changed.end(), member) != changed.end()) return;
    rows += end - begin;
    if (!first && static_cast<double>(rows) > fit) beyond.push_back(member);
    first = false;
  });
  return beyond;
}

BatchWriter::Clock::duration BatchWriter::FreeAfter(Clock::duration held) const {
  if (!store_.LocksWholeFiles()) return {};  // a server's row locks keep no one waiting
  return BusyHandlerGap(held) + kFreeMargin;
}

void BatchWriter::WriteGathered() {
  // As many members as a hold takes (one at least); the rest wait for the next batch.
  const std::size_t fit = RowsToGather();
  std::size_t take = 0;
  std::size_t rows = 0;
  while (take < batch_.size() && (take == 0 || rows + batch_[take].changes.size() <= fit))
    rows += batch_[take++].changes.size();
  std::vector<MemberPlan> plans(std::make_move_iterator(batch_.begin()),
                                std::make_move_iterator(batch_.begin() + static_cast<std::ptrdiff_t>(take)));
  batch_.erase(batch_.begin(), batch_.begin() + static_cast<std::ptrdiff_t>(take));
  rows_ -= rows;
  std::vector<MemberJob> again;
  std::vector<MemberPlan> deferred;
  try {
    again = Write(plans, deferred);
  } catch (...) {
    // Not stored: the first of them is the first unstored.
    batch_.insert(batch_.begin(), std::make_move_iterator(plans.begin()),
                  std::make_move_iterator(plans.end()));
    throw;
  }
  // The members beyond the hold open the next batch; those worked out again now, with the
  // lock free, join it.
  if (!deferred.empty()) {
    BeforeMember();
    for (const MemberPlan& plan : deferred) rows_ += plan.changes.size();
    batch_.insert(batch_.begin(), std::make_move_iterator(deferred.begin()),
                  std::make_move_iterator(deferred.end()));
  }
  for (const MemberJob& job : again) {
    BeforeMember();
    Gather(replan_(job));
  }
}

std::optional<std::string> BatchWriter::FirstUnstored() const {
  const MemberJob* first = nullptr;
  for (const MemberPlan& plan : batch_)
    if (!first || plan.job.member < first->member) first = &plan.job;
  for (const MemberJob& job : leftForTheEnd_)
    if (!first || job.member < first->member) first = &job;
  if (!first) return std::nullopt;
  return AccountText(*first);
}

std::optional<ledger::AppliedMark> BatchWriter::TakePendingMark() {
  std::optional<ledger::AppliedMark> mark = std::move(pendingMark_);
  pendingMark_.reset();
  takenMarkBatch_ = mark ? batches_ : 0;
  return mark;
}

void BatchWriter::MarkStored() {
  if (takenMarkBatch_ > 0) Step(WriteStep::Marked, takenMarkBatch_);
  takenMarkBatch_ = 0;
}

void BatchWriter::Step(WriteStep step, std::int64_t batch) const {
  if (afterStep_) afterStep_(step, batch);
}

ledger::MemberFate FateOf(const MemberPlan& plan) {
  const MemberChanges& report = plan.report;
  return {plan.job.member,      report.account,  report.balfwdBefore,
          report.balfwdAfter,   report.entries,  report.balfwdRewritten,
          report.balfwdChanged, report.warnings, report.changedElsewhere};
}

void BatchWriter::Settle(MemberPlan& plan, bool stored) {
  if (stored) {
    ++membersStored_;
  } else {
    changedElsewhere_.push_back(AccountText(plan.job));
    MarkLeftAlone(plan.report);
  }
  if (settled_) settled_(plan, stored);
}

BatchWriter::Round BatchWriter::Again(const MemberJob& job) {
  const int rounds = ++rounds_[job.member];
  if (rounds < kRoundsBeforeLeft) return Round::Now;
  if (pacing_.inOrder) return rounds < kRoundsBeforeLeft + kRoundsAtTheEnd ? Round::Now : Round::Left;
  if (!atTheEnd_) {
    leftForTheEnd_.push_back(job);
    return Round::AtTheEnd;
  }
  return rounds < kRoundsBeforeLeft + kRoundsAtTheEnd ? Round::Now : Round::Left;
}

std::vector<std::int64_t> BatchWriter::CheckAndWrite(const std::vector<ledger::ReadCheck>& checks,
                                                     const std::vector<std::int64_t>& checked,
                                                     const std::vector<ledger::JournaledChange>& changes,
                                                     std::vector<std::int64_t>& left,
                                                     std::vector<std::int64_t>& beyond) {
  beyond.clear();
  if (changes.empty()) {
    // Nothing to write: the comparison is all, and needs no lock.
    ledger::WriteScope snapshot(store_, ledger::WriteScope::Checked{});
    const std::vector<bool> same = snapshot.Check(checks, range_);
    snapshot.Abandon();
    std::vector<std::int64_t> changed;
    for (std::size_t i = 0; i < checks.size(); ++i)
      if (!same[i]) changed.push_back(checked[i]);
    return changed;
  }
  for (int attempt = lockFirst_ > 0 ? kSnapshotsTried : 0;; ++attempt) {
    std::optional<ledger::WriteScope> write;
    std::vector<bool> same;
    std::vector<std::int64_t> uncompared;
    Clock::time_point locked;
    if (attempt < kSnapshotsTried) {
      write.emplace(store_, ledger::WriteScope::Checked{});
      same = write->Check(checks, range_);
      Step(WriteStep::Compared, batches_);
      if (!write->Lock()) {
        std::this_thread::sleep_for(kPauseAfterRefusal[static_cast<std::size_t>(attempt)]);
        if (attempt + 1 == kSnapshotsTried) lockFirst_ = kBatchesLockedFirst;
        continue;
      }
      locked = Clock::now();
    } else {
      // Locked first, waiting out another program's write: nothing can commit between
      // the comparison and the writes, and the comparison is part of the hold.
      write.emplace(store_);
      locked = Clock::now();
      // A batch sized while snapshots were tried may hold more than a comparison within
      // the hold leaves time for: the members beyond go uncompared to the next batch.
      if (compareSeconds_ > 0) uncompared = BeyondTheHold(changes, {}, locked, rowSeconds_ + compareSeconds_);
      // An uncompared member counts as found as read: it is not written with this batch.
      const std::unordered_set<std::int64_t> later(uncompared.begin(), uncompared.end());
      std::vector<ledger::ReadCheck> within;
      for (std::size_t i = 0; i < checks.size(); ++i)
        if (!later.contains(checked[i])) within.push_back(checks[i]);
      const std::vector<bool> found = write->Check(within, range_);
      same.assign(checks.size(), true);
      for (std::size_t i = 0, w = 0; i < checks.size(); ++i)
        if (!later.contains(checked[i])) same[i] = found[w++];
      if (!changes.empty())
        compareSeconds_ = 0.7 * compareSeconds_ +
                          0.3 * Seconds(Clock::now() - locked) / static_cast<double>(changes.size());
      Step(WriteStep::Compared, batches_);
      if (lockFirst_ > 0) --lockFirst_;
    }
    std::vector<std::int64_t> changed;
    for (std::size_t i = 0; i < checks.size(); ++i)
      if (!same[i]) changed.push_back(checked[i]);
    std::vector<std::int64_t> notWritten = changed;
    notWritten.insert(notWritten.end(), uncompared.begin(), uncompared.end());
    beyond = BeyondTheHold(changes, notWritten, locked, rowSeconds_);
    beyond.insert(beyond.end(), uncompared.begin(), uncompared.end());
    std::vector<std::int64_t> skipped = changed;
    skipped.insert(skipped.end(), beyond.begin(), beyond.end());
    const Clock::time_point writing = Clock::now();
    left = store_.WriteMembers(changes, skipped);
    const Clock::time_point written = Clock::now();
    write->Commit([this](ledger::BillingFile file) {
      Step(file == ledger::BillingFile::Daily ? WriteStep::DailyCommitted : WriteStep::MasterCommitted,
           batches_);
    });
    const Clock::time_point committed = Clock::now();
    std::size_t rows = 0;
    for (const ledger::JournaledChange& change : changes)
      if (std::find(skipped.begin(), skipped.end(), change.member) == skipped.end()) ++rows;
    if (rows >= kRowsMeasured) rowSeconds_ = 0.7 * rowSeconds_ + 0.3 * Seconds(written - writing) / rows;
    commitSeconds_ = 0.7 * commitSeconds_ + 0.3 * Seconds(committed - written);
    freeUntil_ = committed + FreeAfter(committed - locked);
    return changed;
  }
}

std::vector<MemberJob> BatchWriter::Write(std::vector<MemberPlan>& plans, std::vector<MemberPlan>& deferred) {
  std::vector<ledger::JournaledChange> changes = TakeChanges(plans);
  const auto rowsOf = RowsByMember(changes);
  // What each plan was read from; a plan without prints by its rows.
  std::vector<ledger::ReadCheck> checks;
  std::vector<std::int64_t> checked;
  for (const MemberPlan& plan : plans) {
    if (plan.fate != MemberPlan::Fate::Planned) continue;
    ledger::ReadCheck check{plan.job.selected.identity, plan.job.account, plan.reads, {}};
    if (plan.reads.ledger.rows < 0) {
      const auto at = rowsOf.find(plan.job.member);
      if (at == rowsOf.end()) continue;  // nothing read, nothing to write
      for (std::size_t i = at->second.first; i < at->second.second; ++i)
        check.rows.push_back(&changes[i].change);
    }
    checks.push_back(std::move(check));
    checked.push_back(plan.job.member);
  }

  std::optional<std::int64_t> batch;
  if (!changes.empty()) {
    ++batches_;
    batch = journal_.RecordBatch(run_, changes, pendingMark_);
    if (pendingMark_) {
      pendingMark_.reset();
      Step(WriteStep::Marked, batches_ - 1);
    }
    Step(WriteStep::Journaled, batches_);
    std::this_thread::sleep_until(freeUntil_);
    failedBatch_ = batch;
  }
  std::vector<std::int64_t> left;
  std::vector<std::int64_t> beyond;
  const std::vector<std::int64_t> changed = checks.empty() && changes.empty()
                                                ? std::vector<std::int64_t>()
                                                : CheckAndWrite(checks, checked, changes, left, beyond);

  std::unordered_set<std::int64_t> notWritten(changed.begin(), changed.end());
  notWritten.insert(left.begin(), left.end());
  const std::unordered_set<std::int64_t> later(beyond.begin(), beyond.end());
  std::vector<std::int64_t> membersLeft;
  std::vector<MemberJob> again;
  std::vector<ledger::MemberFate> fates = std::move(unrecorded_);
  unrecorded_.clear();
  for (MemberPlan& plan : plans) {
    const auto rows = rowsOf.find(plan.job.member);
    if (later.contains(plan.job.member)) {
      // Compared and found as read, but beyond the hold: written with the next batch as
      // planned, and journaled with it again.
      membersLeft.push_back(plan.job.member);
      for (std::size_t i = rows->second.first; i < rows->second.second; ++i)
        plan.changes.push_back(std::move(changes[i].change));
      deferred.push_back(std::move(plan));
      continue;
    }
    if (plan.fate == MemberPlan::Fate::Planned && notWritten.contains(plan.job.member)) {
      if (rows != rowsOf.end()) membersLeft.push_back(plan.job.member);
      const Round round = Again(plan.job);
      if (round == Round::Now) again.push_back(plan.job);
      if (round != Round::Left) continue;  // settled once worked out again
      plan.fate = MemberPlan::Fate::ChangedElsewhere;
    }
    const bool stored = plan.fate == MemberPlan::Fate::Planned;
    if (stored && rows != rowsOf.end()) {
      rowsWritten_ += static_cast<std::int64_t>(rows->second.second - rows->second.first);
      ++membersWritten_;
    }
    Settle(plan, stored);
    fates.push_back(FateOf(plan));
  }
  if (!batch) {
    // Nothing was written: no lock, no journal; the fates go with the next record.
    unrecorded_ = std::move(fates);
    return again;
  }
  pendingMark_ = ledger::AppliedMark{*batch, std::move(membersLeft), membersStored_, std::move(fates)};
  failedBatch_.reset();
  store_.Tidy();
  return again;
}

}  // namespace quellat::recalc
