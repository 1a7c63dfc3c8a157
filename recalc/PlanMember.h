#pragma once

#include <optional>

#include "ledger/LedgerStore.h"
#include "recalc/MemberPlan.h"

namespace quellat::recalc {

// The change that gives the member row `total` in balfwd and bal130 and zero in the five
// other balances; none when it holds those already.
std::optional<ledger::RowChange> ResetMemberBalances(const ledger::MemberRow& member, ledger::Money total);

// Reads the job's member row and ledger as they are now and works out the member: the
// walk's rewrites and the reset of its balances. A member whose row no longer holds the
// account number it was selected with is ChangedElsewhere; so is a Zero job whose member
// has entries by now. The plan's report lists the rewritten entries with `listRewrites`.
MemberPlan PlanMember(ledger::LedgerStore& store, const MemberJob& job, const RunParameters& parameters,
                      ledger::LedgerWalkVariant variant, bool listRewrites = false);

// The report of a member whose plan was not stored: another program changed it.
void MarkLeftAlone(MemberChanges& report);

// True when the ar row holds the same account number as when it was selected.
bool SameMember(const ledger::MemberRow& now, const ledger::SelectedMember& selected);

}  // namespace quellat::recalc
