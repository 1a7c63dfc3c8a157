#include "recalc/PlanMember.h"

#include "recalc/WalkMemberLedger.h"

namespace quellat::recalc {

std::optional<ledger::RowChange> ResetMemberBalances(const ledger::MemberRow& member,
                                                     ledger::Money total) {
  using ledger::FieldValue;
  const FieldValue zero = FieldValue::Integer(0);
  const FieldValue balance = FieldValue::FromMoney(total);
  const std::array<FieldValue, ledger::kBalanceFields.size()> reset = {
      balance, zero, balance, zero, zero, zero, zero};
  return ledger::ChangeOf(ledger::BillingFile::Master, member.identity, {member.acctnumber},
                          member.balances, reset);
}

bool SameMember(const ledger::MemberRow& now, const ledger::SelectedMember& selected) {
  return now.acctnumber == selected.acctnumber;
}

MemberPlan PlanMember(ledger::LedgerStore& store, const MemberJob& job,
                      const RunParameters& parameters, ledger::LedgerWalkVariant variant) {
  MemberPlan plan;
  plan.job = job;
  const std::optional<ledger::MemberRow> member = store.ReadMember(job.selected.identity);
  if (!member || !SameMember(*member, job.selected)) {
    plan.fate = MemberPlan::Fate::ChangedElsewhere;
    return plan;
  }
  LedgerWalk walk = WalkMemberLedger(
      store.ReadEntries(job.account, parameters.startDate, parameters.cutoffDate, variant),
      parameters.startDate, variant);
  plan.hasEntries = walk.hasEntries;
  plan.runningTotal = walk.runningTotal;
  if (job.kind == MemberJob::Kind::Zero) {
    if (walk.hasEntries) {
      plan.fate = MemberPlan::Fate::ChangedElsewhere;
      return plan;
    }
  } else if (!walk.hasEntries) {
    return plan;  // nothing to write for a member without entries
  }
  plan.changes = std::move(walk.rewrites);
  if (auto reset = ResetMemberBalances(*member, plan.runningTotal)) plan.changes.push_back(std::move(*reset));
  return plan;
}

}  // namespace quellat::recalc
