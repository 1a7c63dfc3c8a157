// The checks of --start, --cutoff and --account: what is accepted, as what, and why the
// rest is refused.
#include "apps/quellat-recalc/CommandLineValues.h"

#include <gtest/gtest.h>

#include <vector>

namespace quellat::apps {
namespace {

// One row of a check table. A non-null value makes it an accepting row, whose refusalHas is not
// read. With a null value, refusalHas must be set, because it goes straight to find().
struct Case {
  const char* text;
  const char* value;       // accepted as this; null when refused
  const char* refusalHas;  // a piece of the refusal
};

// Runs one check over a whole table. The checks are EXPECT, not ASSERT, so a failing row does not
// hide those after it, and each message quotes the row's text because all rows fail at the same
// source lines.
void ExpectChecks(CheckedValue (*check)(std::string_view), const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const CheckedValue checked = check(c.text);
    if (c.value) {
      EXPECT_TRUE(checked.Accepted()) << '"' << c.text << "\": " << checked.refusal;
      // Compared as text, not as a number: "007" must come back as "007", not "7".
      EXPECT_EQ(checked.value, c.value) << '"' << c.text << '"';
    } else {
      EXPECT_FALSE(checked.Accepted()) << '"' << c.text << "\" accepted as " << checked.value;
      // A piece is enough, so the words around it may change without breaking the row.
      EXPECT_NE(checked.refusal.find(c.refusalHas), std::string::npos)
          << '"' << c.text << "\": " << checked.refusal;
    }
  }
}

// For text of the wrong shape. Eight digits with a bad month or day get a refusal naming that part
// instead.
constexpr const char* kNoDate = "not a date; write it as YYYYMMDD or YYYY-MM-DD";
constexpr const char* kNoAccount = "not an account number";

// Day 00 passes but month 00 does not: "20050400" is accepted, "20160015" refused. Blanks are
// dropped at the ends only, so "2005 0400" fails.
TEST(CommandLineValues, DatesAreYyyymmddOrIsoAsWritten) {
  const std::vector<Case> cases = {
      {"20050400", "20050400", nullptr},
      {"20051231", "20051231", nullptr},
      {" \t20050531\r\n", "20050531", nullptr},
      {"2005-04-00", "20050400", nullptr},
      {" 2005-12-31 ", "20051231", nullptr},
      {"00000100", "00000100", nullptr},
      // The prompt would read a number out of each of these, or 0.
      {"1000abc", nullptr, kNoDate},
      {"2.005e7", nullptr, kNoDate},
      {"2005e4", nullptr, kNoDate},
      {"abc", nullptr, kNoDate},
      {"0", nullptr, kNoDate},
      {"200504", nullptr, kNoDate},
      {"", nullptr, kNoDate},
      {"   ", nullptr, kNoDate},
      {"2005 0400", nullptr, kNoDate},
      {"+20050400", nullptr, kNoDate},
      {"-20050400", nullptr, kNoDate},
      {"20050400.5", nullptr, kNoDate},
      {"020050400", nullptr, kNoDate},
      {"2005/04/00", nullptr, kNoDate},
      {"2005-4-1", nullptr, kNoDate},
      {"2005-04-001", nullptr, kNoDate},
      {"20161300", nullptr, "month 13 is not 01 to 12"},
      {"20160015", nullptr, "month 00 is not 01 to 12"},
      {"2016-13-01", nullptr, "month 13 is not 01 to 12"},
      {"20160132", nullptr, "day 32 is not 00 to 31"},
      {"2016-01-99", nullptr, "day 99 is not 00 to 31"},

  };
  ExpectChecks(CheckedDate, cases);
}

// The limit counts significant digits, not characters: "000123456789012345.000" has 21 digits but
// passes with 15, while "0.1234567890123456" has 16 after the point and is refused.
TEST(CommandLineValues, AccountsArePlainDecimalNumbers) {
  const std::vector<Case> cases = {
      {"1", "1", nullptr},
      {" 2.5 ", "2.5", nullptr},
      {"007", "007", nullptr},
      {"0.5", "0.5", nullptr},
      {"1.10", "1.10", nullptr},
      {"123456789012345", "123456789012345", nullptr},
      {"1234567890.12345", "1234567890.12345", nullptr},
      {"000123456789012345.000", "000123456789012345.000", nullptr},
      {"0", nullptr, "0 is no account number"},
      {"0.00", nullptr, "0 is no account number"},
      {"000", nullptr, "0 is no account number"},
      {"1e5", nullptr, kNoAccount},
      {"12abc", nullptr, kNoAccount},
      {"-5", nullptr, kNoAccount},
      {"+5", nullptr, kNoAccount},
      {"5.", nullptr, kNoAccount},
      {".5", nullptr, kNoAccount},
      {"1.2.3", nullptr, kNoAccount},
      {"1,5", nullptr, kNoAccount},
      {"1 2", nullptr, kNoAccount},
      {"", nullptr, kNoAccount},
      {"inf", nullptr, kNoAccount},
      {"1234567890123456", nullptr, "more than 15 significant digits"},
      {"0.1234567890123456", nullptr, "more than 15 significant digits"},

  };
  ExpectChecks(CheckedAccount, cases);
}

// The blanks around 2016 must survive inside the quotes, although the checks themselves ignore
// outer blanks.
TEST(CommandLineValues, RefusalNamesTheFlagAndTheTextAsTyped) {
  EXPECT_EQ(RefusalText("--start", " 2016 ", "why"), "--start \" 2016 \": why");
}

}  // namespace
}  // namespace quellat::apps
