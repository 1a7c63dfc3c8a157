#pragma once

#include <cstdint>

namespace quellat::ledger {

// The kind of run. The values are the billing system's: the menu lists single, master,
// sub, all, while the values run single 1, all 2, master 3, sub 4.
enum class RunMode : std::int16_t {
  None = 0,
  SingleAccount = 1,
  AllAccounts = 2,
  MasterAccounts = 3,
  SubAccounts = 4,
};

// Single for the single-account run, Batch for the three batch runs.
enum class LedgerWalkVariant { Single, Batch };

}  // namespace quellat::ledger
