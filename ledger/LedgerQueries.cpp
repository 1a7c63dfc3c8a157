/*
 * Writes the SQL that picks the accounts of a run and the ledger rows of one account, and takes
 * such a selection apart again. Account numbers go through NumberText into the statement itself,
 * not through parameters. SelectionAfterTable accepts just the "select * from" shape that the
 * selections here have.
 */
#include "ledger/LedgerQueries.h"

#include <cctype>
#include <stdexcept>

#include "ledger/NumberText.h"
#include "ledger/StoreError.h"

namespace quellat::ledger {

std::string SingleAccountSelectionSql(double accountNumber) {
  return "select * from ar where acctnumber = " + NumberText(accountNumber);
}

std::string BatchSelectionSql(RunMode runMode) {
  switch (runMode) {
    case RunMode::AllAccounts: return "select * from ar where acctnumber >= 1";
    case RunMode::MasterAccounts:
      // fix() cuts off the fraction, so 1001 equals its own fix and is a master account, while
      // 1001.5 differs and is a sub account.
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
  // Both ends of the date range are included. The Single variant also leaves out items whose
  // number starts with "*".
  return "select * from armonthly where armemberacctnum = " + NumberText(accountNumber) +
         " and architdate between " + std::to_string(startDate) + " and " + NumberText(cutoffDate) +
         (variant == LedgerWalkVariant::Single ? " and left$(architnum,1) <> '*' order by architdate"
                                               : " order by architdate");
}

std::string SelectionAfterTable(std::string_view sql, std::string_view table) {
  std::size_t at = 0;
  // Skips white space, then matches one word and moves `at` past it; a mismatch leaves `at` before
  // the word. Only the SQL is lowercased, so `expected` must already be lowercase.
  auto word = [&](std::string_view expected) {
    while (at < sql.size() && std::isspace(static_cast<unsigned char>(sql[at]))) ++at;
    if (sql.size() - at < expected.size()) return false;
    for (std::size_t i = 0; i < expected.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(sql[at + i])) != expected[i]) return false;
    at += expected.size();
    return true;
  };
  // The calls run left to right, each going on where the last stopped. The final test keeps table
  // "ar" from matching the start of "armonthly". For "select * from ar where acctnumber >= 1" the
  // result is " where acctnumber >= 1", leading space included.
  if (!word("select") || !word("*") || !word("from") || !word(table) ||
      (at < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[at])) || sql[at] == '_')))
    throw StoreError(kError, "the store selects members only with \"select * from " + std::string(table) +
                                 " ...\": " + std::string(sql));
  return std::string(sql.substr(at));
}

}  // namespace quellat::ledger
