#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ledger/BillingRows.h"
#include "ledger/Money.h"
#include "ledger/RunMode.h"

namespace quellat::recalc {

using ledger::LedgerWalkVariant;

// What a walk of one member's ledger gives.
struct LedgerWalk {
  bool hasEntries = false;     // the member has entries in the range
  ledger::Money runningTotal;  // the total reached; zero without entries
  // The later "BALFWD" entries whose rewrite changes them, in date order, each with the
  // running total reached there in architbase and archittotal and zero in the six others.
  std::vector<ledger::RowChange> rewrites;
  std::int64_t entries = 0;        // the entries walked
  std::int64_t balfwdChanged = 0;  // rewrites whose archittotal changes
  // Odd data met on the way, one text each: two "BALFWD" entries in a month, months
  // without one between the member's first and last entry, no balance-forward entry at
  // the start, an amount of more than four decimals read rounded.
  std::vector<std::string> warnings;
};

// Walks `entries`, the member's entries of the range in date order, keeping the running
// total: the first balance-forward entry is the opening balance (in the Single variant
// only when the first entry is dated `startDate`), every ordinary entry adds its total,
// and every later "BALFWD" entry is rewritten with the total reached there. Touches no
// file. Throws StoreError when a field holds no number where one is needed.
LedgerWalk WalkMemberLedger(const std::vector<ledger::LedgerEntry>& entries, std::int32_t startDate,
                            LedgerWalkVariant variant);

}  // namespace quellat::recalc
