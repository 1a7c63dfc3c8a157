/*
 * Works out the rows to write for one member from what the store holds now, without writing any.
 * PlanMember reads the member's row again and leaves it alone if it is gone or has another account
 * number. Otherwise it walks the ledger entries, takes the rewrites and the running total from the
 * walk, and puts the balance reset last. The report is filled along the way, and details of the
 * reads are kept in the plan.
 */
#include "recalc/PlanMember.h"

#include <cmath>

#include "ledger/NumberText.h"
#include "recalc/WalkMemberLedger.h"

namespace quellat::recalc {
namespace {

// Past this an amount is beyond the money range (2^63 ten-thousandths).
constexpr double kMoneyLimit = 9.2e14;

// The amount a stored value reads as, for the report: none for a null, a text that is no
// number, or a number beyond the money range, which the run would not read either.
std::optional<ledger::Money> ReportedAmount(const ledger::FieldValue& value, std::string_view field) {
  const std::optional<double> number = ledger::NumberReadOf(value);
  if (!number || !std::isfinite(*number) || std::fabs(*number) >= kMoneyLimit) return std::nullopt;
  return ledger::AmountOf(value, field);
}

// An old total that cannot be read is listed as none, a new one as a default Money.
std::vector<EntryRewrite> RewritesOf(const std::vector<ledger::RowChange>& rewrites) {
  std::vector<EntryRewrite> listed;
  listed.reserve(rewrites.size());
  for (const ledger::RowChange& change : rewrites)
    listed.push_back({change.key[1], change.key[2],
                      ReportedAmount(change.oldValues[ledger::kArchittotal], ledger::armonthly::archittotal),
                      ReportedAmount(change.newValues[ledger::kArchittotal], ledger::armonthly::archittotal)
                          .value_or(ledger::Money())});
  return listed;
}

}  // namespace

std::optional<ledger::RowChange> ResetMemberBalances(const ledger::MemberRow& member, ledger::Money total) {
  using ledger::FieldValue;
  const FieldValue zero = FieldValue::Integer(0);
  const FieldValue balance = FieldValue::FromMoney(total);
  // The order follows `kBalanceFields`: a total of 12.50 gives 12.50, 0, 12.50, 0, 0, 0, 0.
  const std::array<FieldValue, ledger::kBalanceFields.size()> reset = {balance, zero, balance, zero,
                                                                       zero,    zero, zero};
  return ledger::ChangeOf(ledger::BillingFile::Master, member.identity, {member.acctnumber}, member.balances,
                          reset);
}

bool SameMember(const ledger::MemberRow& now, const ledger::SelectedMember& selected) {
  return now.acctnumber == selected.acctnumber;
}

// Clears the planned figures so that the report shows no change; the account, the entry count and
// the warnings gathered so far stay.
void MarkLeftAlone(MemberChanges& report) {
  report.balfwdAfter = report.balfwdBefore;
  report.balfwdRewritten = 0;
  report.balfwdChanged = 0;
  report.rewrites.clear();
  report.changedElsewhere = true;
}

MemberPlan PlanMember(ledger::LedgerStore& store, const MemberJob& job, const RunParameters& parameters,
                      ledger::LedgerWalkVariant variant, bool listRewrites) {
  MemberPlan plan;
  plan.job = job;
  MemberChanges& report = plan.report;
  report.account = ledger::NumberText(job.account);
  if (job.arRowsWithAccount > 1)
    report.warnings.push_back("the account number is held by " + std::to_string(job.arRowsWithAccount) +
                              " ar rows");
  // Noted before the first read, so that it is no newer than the rows read below.
  plan.reads.othersSeen = store.OthersSeen();
  const std::optional<ledger::MemberRow> member = store.ReadMember(job.selected.identity, &plan.reads.member);
  if (!member || !SameMember(*member, job.selected)) {
    plan.fate = MemberPlan::Fate::ChangedElsewhere;
    MarkLeftAlone(report);
    return plan;
  }
  report.balfwdBefore = ReportedAmount(member->balances[0], ledger::ar::balfwd);
  report.balfwdAfter = report.balfwdBefore;
  LedgerWalk walk = WalkMemberLedger(store.ReadEntries(job.account, parameters.startDate,
                                                       parameters.cutoffDate, variant, &plan.reads.ledger),
                                     parameters.startDate, variant);
  plan.hasEntries = walk.hasEntries;
  plan.runningTotal = walk.runningTotal;
  report.entries = walk.entries;
  report.warnings.insert(report.warnings.end(), walk.warnings.begin(), walk.warnings.end());
  // A Zero job rests on the account having no entries, so entries found now leave the member
  // alone. Without entries it goes on to the reset, where the other kinds stop.
  if (job.kind == MemberJob::Kind::Zero) {
    if (walk.hasEntries) {
      plan.fate = MemberPlan::Fate::ChangedElsewhere;
      MarkLeftAlone(report);
      return plan;
    }
  } else if (!walk.hasEntries) {
    return plan;  // nothing to write for a member without entries
  }
  report.balfwdAfter = plan.runningTotal;
  // When two ar rows hold one account, both get the reset but only the first carries the rewrites.
  // The second reports 0 rewritten, so adding up the reports counts each entry once.
  if (!job.ledgerPlannedBefore) {
    report.balfwdRewritten = static_cast<std::int64_t>(walk.rewrites.size());
    report.balfwdChanged = walk.balfwdChanged;
    if (listRewrites) report.rewrites = RewritesOf(walk.rewrites);
    // This empties `walk.rewrites`, so the count and the list above must be taken first.
    plan.changes = std::move(walk.rewrites);
  }
  // No reset is added when there is none to make, so a Planned member may have no changes at all.
  if (auto reset = ResetMemberBalances(*member, plan.runningTotal)) plan.changes.push_back(std::move(*reset));
  return plan;
}

}  // namespace quellat::recalc
