/*
 * Pins down how NumericValue turns the start of a text into a double, compared for exact equality
 * with no tolerance. One table covers what is skipped, what ends the reading and what happens
 * beyond the range of a double. Two further tests read a point and a comma again under a changed
 * locale, one set through the C library and one through C++. Both settings hold for the whole
 * process, so each test puts one back before it checks.
 */
#include "ui/dialogue/NumericValue.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <locale>
#include <string>
#include <vector>

namespace quellat::ui {
namespace {

struct Case {
  std::string name;
  std::string text;
  double value;
};

const double kLargest = std::numeric_limits<double>::max();
// The digit 1 and 400 zeros make 1e400, beyond the largest double of about 1.8e308. The result
// must stop at kLargest and not become infinity.
const std::string kHugeDigits = "1" + std::string(400, '0');

TEST(NumericValueTest, ReadsTheNumberTheTextBeginsWith) {
  const std::vector<Case> cases = {
      {"whole date", "20050415", 20050415},
      {"stops at letters", "200504xy", 200504},
      {"no number", "abc", 0},
      {"empty", "", 0},
      {"only blanks", "  \t\n", 0},
      {"leading blank", " 20050400", 20050400},
      {"trailing blank", "20050400 ", 20050400},
      {"blanks inside", "2005 04 15", 20050415},
      {"tab and line feed inside", "2005\t04\n15", 20050415},
      {"blank after sign", "- 12", -12},
      {"carriage return is not skipped", "\r12", 0},
      {"minus", "-12.5", -12.5},
      {"plus", "+7", 7},
      {"two signs", "--3", 0},
      {"sign after digits stops", "12-3", 12},
      {"lone sign", "-", 0},
      {"fraction", "1234.5", 1234.5},
      {"half", "20050401.5", 20050401.5},
      {"second point stops", "1.2.3", 1.2},
      {"point first", ".5", 0.5},
      {"point last", "5.", 5},
      {"lone point", ".", 0},
      {"blanks around point", "12 . 5", 12.5},
      {"comma is no decimal point", "12,5", 12},
      {"no exponent", "1e5", 1},
      {"no radix prefix", "0x10", 0},
      {"not infinity", "inf", 0},
      {"not a number", "nan", 0},
      {"leading zeros", "0000000000000000000000000001", 1},
      {"zero", "00", 0},
      {"correctly rounded", "0.1", 0.1},
      {"full-width digits are not digits", "\xEF\xBC\x92\xEF\xBC\x90", 0},
      {"beyond double range", kHugeDigits, kLargest},
      {"beyond double range, negative", "-" + kHugeDigits, -kLargest},
      {"beyond double range with a fraction", kHugeDigits + ".5", kLargest},
      {"too small to tell from zero", "0." + std::string(400, '0') + "1", 0},
  };
  // Since -0.0 equals 0.0 here, the sign of a zero result is not checked, as for the lone "-".
  for (const Case& c : cases) EXPECT_EQ(NumericValue(c.text), c.value) << c.name;
}

// A locale whose decimal point is a comma must not change what is read.
TEST(NumericValueTest, IgnoresTheLocale) {
  const char* locale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  if (!locale) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
  const double point = NumericValue("12.5");
  const double comma = NumericValue("12,5");
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(point, 12.5);
  EXPECT_EQ(comma, 12);
}

// The same for the program's C++ locale, which needs nothing installed.
TEST(NumericValueTest, IgnoresTheGlobalCppLocale) {
  struct CommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
  };
  // The new locale owns the facet and deletes it with the last locale that uses it, so there is no
  // delete here.
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
  const double point = NumericValue("12.5");
  const double comma = NumericValue("12,5");
  std::locale::global(previous);
  EXPECT_EQ(point, 12.5);
  EXPECT_EQ(comma, 12);
}

}  // namespace
}  // namespace quellat::ui
