#include "recalc/WalkMemberLedger.h"

#include "ledger/RecordLayouts.h"

namespace quellat::recalc {
namespace {

namespace armonthly = ledger::armonthly;
using ledger::FieldValue;

std::optional<ledger::RowChange> RewriteEntry(const ledger::LedgerEntry& entry,
                                              ledger::Money runningTotal) {
  const FieldValue total = FieldValue::FromMoney(runningTotal);
  const FieldValue zero = FieldValue::Integer(0);
  const std::array<FieldValue, ledger::kRewriteFields.size()> rewrite = {
      total, total, zero, zero, zero, zero, zero, zero};
  return ledger::ChangeOf(ledger::BillingFile::Daily, entry.identity,
                          {entry.armemberacctnum, entry.architdate, entry.architnum},
                          entry.rewritten, rewrite);
}

}  // namespace

LedgerWalk WalkMemberLedger(const std::vector<ledger::LedgerEntry>& entries,
                            std::int32_t startDate, LedgerWalkVariant variant) {
  LedgerWalk walk;
  if (entries.empty()) return walk;
  walk.hasEntries = true;

  std::int16_t openingTaken = 0;
  ledger::Money runningTotal;
  std::int64_t rowCounter = 0;
  for (const ledger::LedgerEntry& entry : entries) {
    if (variant == LedgerWalkVariant::Single) {
      ++rowCounter;
      if (rowCounter == 1) {
        const auto date = ledger::NumberOf(entry.architdate, armonthly::architdate);
        if (date && *date != startDate) openingTaken = 1;
      }
    }
    // A null aracctnum fails the test: such an entry is an ordinary one.
    const auto account = ledger::NumberOf(entry.aracctnum, armonthly::aracctnum);
    const bool balanceForward = account && *account < 1;
    if (balanceForward && openingTaken == 1) {
      if (entry.architnum.kind() == FieldValue::Kind::Text &&
          entry.architnum.text() == ledger::kBalanceForwardItem) {
        if (auto rewrite = RewriteEntry(entry, runningTotal)) walk.rewrites.push_back(std::move(*rewrite));
      }
    } else {
      if (balanceForward) openingTaken = 1;
      // An entry without a total adds nothing, so no balance is ever written as null.
      const auto total = ledger::AmountOf(entry.rewritten[ledger::kArchittotal], armonthly::archittotal);
      if (total) runningTotal = runningTotal + *total;
    }
  }
  walk.runningTotal = runningTotal;
  return walk;
}

}  // namespace quellat::recalc
