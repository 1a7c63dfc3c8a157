/*
 * Compares whole query texts, so a changed blank or a changed order of clauses fails a test.
 * Account numbers are written plain, 1234 without a decimal point and 1234.5 with its fraction.
 */
#include "ledger/LedgerQueries.h"

#include <gtest/gtest.h>

namespace quellat::ledger {
namespace {

TEST(LedgerQueries, MemberSelections) {
  EXPECT_EQ(SingleAccountSelectionSql(1234), "select * from ar where acctnumber = 1234");
  EXPECT_EQ(SingleAccountSelectionSql(1234.5), "select * from ar where acctnumber = 1234.5");
  EXPECT_EQ(BatchSelectionSql(RunMode::AllAccounts), "select * from ar where acctnumber >= 1");
  EXPECT_EQ(BatchSelectionSql(RunMode::MasterAccounts),
            "select * from ar where acctnumber = fix(acctnumber) and acctnumber >= 1");
  // The blank at the end belongs to the expected text; the other batch selections end without one.
  EXPECT_EQ(BatchSelectionSql(RunMode::SubAccounts),
            "select * from ar where acctnumber <> fix(acctnumber) and acctnumber >= 1 ");
  // The function takes no account number, so it cannot select a single account and refuses the
  // mode.
  EXPECT_THROW(BatchSelectionSql(RunMode::SingleAccount), std::invalid_argument);
}

TEST(LedgerQueries, MemberLedger) {
  EXPECT_EQ(LedgerSql(1234.5, 20050400, 20051032, LedgerWalkVariant::Single),
            "select * from armonthly where armemberacctnum = 1234.5 and architdate between "
            "20050400 and 20051032 and left$(architnum,1) <> '*' order by architdate");
  EXPECT_EQ(LedgerSql(1234, 20050400, 20051032, LedgerWalkVariant::Batch),
            "select * from armonthly where armemberacctnum = 1234 and architdate between "
            "20050400 and 20051032 order by architdate");
}

}  // namespace
}  // namespace quellat::ledger
