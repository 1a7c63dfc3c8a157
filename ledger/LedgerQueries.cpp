#include "ledger/LedgerQueries.h"

#include <stdexcept>

#include "ledger/NumberText.h"

namespace quellat::ledger {

std::string SingleAccountSelectionSql(double accountNumber) {
  return "select * from ar where acctnumber = " + NumberText(accountNumber);
}

std::string BatchSelectionSql(RunMode runMode) {
  switch (runMode) {
    case RunMode::AllAccounts: return "select * from ar where acctnumber >= 1";
    case RunMode::MasterAccounts:
      return "select * from ar where acctnumber = fix(acctnumber) and acctnumber >= 1";
    case RunMode::SubAccounts:
      return "select * from ar where acctnumber <> fix(acctnumber) and acctnumber >= 1 ";
    case RunMode::None:
    case RunMode::SingleAccount: break;
  }
  throw std::invalid_argument("no batch selection for this kind of run");
}

std::string LedgerSql(double accountNumber, std::int32_t startDate, double cutoffDate,
                      LedgerWalkVariant variant) {
  return "select * from armonthly where armemberacctnum = " + NumberText(accountNumber) +
         " and architdate between " + std::to_string(startDate) + " and " + NumberText(cutoffDate) +
         (variant == LedgerWalkVariant::Single ? " and left$(architnum,1) <> '*' order by architdate"
                                               : " order by architdate");
}

}  // namespace quellat::ledger
