#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ledger/RunMode.h"

namespace quellat::ledger {

// The ar rows whose acctnumber equals `accountNumber` (the single-account run).
std::string SingleAccountSelectionSql(double accountNumber);
// The ar rows of a batch run; `runMode` is AllAccounts, MasterAccounts or SubAccounts.
std::string BatchSelectionSql(RunMode runMode);
// One member's armonthly entries from `startDate` to `cutoffDate`, both included, by date;
// in the Single variant without the entries whose architnum begins with "*".
// The statement that gives the ledger the index its per-member query needs.
inline constexpr const char* kLedgerIndexSql =
    "create index armonthly_member_date on armonthly (armemberacctnum, architdate)";

// What follows "select * from TABLE" in a query text of the billing layout (the words in
// any case), for a store that selects its own columns. Throws StoreError(kError) for a
// text of another form.
std::string SelectionAfterTable(std::string_view sql, std::string_view table);

std::string LedgerSql(double accountNumber, std::int32_t startDate, double cutoffDate,
                      LedgerWalkVariant variant);

}  // namespace quellat::ledger
