/*
 * Splits the jobs into units that reader threads plan in the background while the run takes the
 * plans in job order. A reader claims the next unit under the mutex, plans its jobs with the lock
 * released and stores each plan, or the exception it met, in a slot under the job's index. Next
 * waits for its job's slot, empties it and wakes readers held back by the limits.
 */
#include "recalc/PlanAhead.h"

#include <unordered_map>

#include "ledger/StoreError.h"

namespace quellat::recalc {

PlanAhead::PlanAhead(ledger::LedgerStore& store, std::vector<MemberJob> jobs, Planner planner,
                     Options options)
    : store_(store), jobs_(std::move(jobs)), planner_(std::move(planner)), options_(options) {
  std::unordered_map<double, std::size_t> unitOfAccount;  // of accounts more than one job holds
  for (std::size_t i = 0; i < jobs_.size(); ++i) {
    const bool shared = jobs_[i].arRowsWithAccount > 1;
    if (shared) {
      // A later job of a shared account joins the first one's unit even past the `unit` size: with
      // 16 to a unit, job 40 sharing job 3's account becomes the seventeenth of unit 0.
      if (const auto at = unitOfAccount.find(jobs_[i].account); at != unitOfAccount.end()) {
        units_[at->second].push_back(i);
        continue;
      }
    }
    if (units_.empty() || units_.back().size() >= options_.unit) units_.emplace_back();
    units_.back().push_back(i);
    if (shared) unitOfAccount[jobs_[i].account] = units_.size() - 1;
  }
  try {
    for (int r = 0; r < options_.readers; ++r) {
      std::unique_ptr<ledger::LedgerStore> reader = store_.OpenReader();
      if (!reader) break;
      readers_.push_back(std::move(reader));
    }
    // Started only once `readers_` is complete, because each thread keeps a reference to its
    // element.
    for (auto& reader : readers_) threads_.emplace_back([this, &reader] { Read(*reader); });
  } catch (...) {
    // The destructor does not run when the constructor throws, and destroying a thread that was
    // not joined would end the program.
    Stop();
    throw;
  }
}

PlanAhead::~PlanAhead() { Stop(); }

void PlanAhead::Stop() noexcept {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  taken_.notify_all();
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
  for (auto& reader : readers_) {
    try {
      reader->Close();
    } catch (const ledger::StoreError&) {
      // A reader writes nothing: closing it can lose nothing.
    }
  }
  readers_.clear();
}

void PlanAhead::Read(ledger::LedgerStore& reader) {
  for (;;) {
    std::size_t unit = 0;
    {
      std::unique_lock lock(mutex_);
      // A unit is begun only while its first member lies within `ahead` of the run and the
      // plans not taken hold fewer than `aheadRows` rows; the one the run waits for always.
      taken_.wait(lock, [&] {
        if (stopping_ || nextUnit_ >= units_.size()) return true;
        // Units are made in job order, so their first jobs rise. If the run waits for a job in a
        // unit not yet begun, this one starts at or before `next_`, and the limits cannot block
        // it.
        const std::size_t first = units_[nextUnit_].front();
        return first <= next_ || (first < next_ + options_.ahead && rowsAhead_ < options_.aheadRows);
      });
      if (stopping_ || nextUnit_ >= units_.size()) return;
      unit = nextUnit_++;
    }
    std::vector<ledger::SelectedMember> members;
    for (std::size_t job : units_[unit]) members.push_back(jobs_[job].selected);
    reader.ReadsAhead(members);
    for (std::size_t job : units_[unit]) {
      Slot slot;
      try {
        slot.plan = planner_(reader, jobs_[job]);
      } catch (...) {
        slot.failure = std::current_exception();
      }
      std::lock_guard lock(mutex_);
      const bool failed = slot.failure != nullptr;
      if (slot.plan) rowsAhead_ += slot.plan->changes.size();
      slots_[job] = std::move(slot);
      planned_.notify_all();
      if (stopping_ || failed) return;  // after a failure the run ends at that member
    }
  }
}

MemberPlan PlanAhead::Next() {
  const std::size_t job = next_;
  if (readers_.empty()) {
    ++next_;
    return planner_(store_, jobs_.at(job));
  }
  std::unique_lock lock(mutex_);
  planned_.wait(lock, [&] { return slots_.contains(job); });
  Slot slot = std::move(slots_.at(job));
  slots_.erase(job);
  if (slot.plan) rowsAhead_ -= slot.plan->changes.size();
  ++next_;
  lock.unlock();
  taken_.notify_all();
  // The caller must not go on after this: the reader has returned, and the rest of its unit gets
  // no slots.
  if (slot.failure) std::rethrow_exception(slot.failure);
  return std::move(*slot.plan);
}

}  // namespace quellat::recalc
