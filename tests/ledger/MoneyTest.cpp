/*
 * Checks an exact amount type that counts ten-thousandths in a 64-bit integer, so 120 is 1200000
 * units. The tests follow an amount from text, a double or a field into units, through addition
 * and back to text. Readings round to the nearest unit with halves going to even, and a value that
 * does not fit throws StoreError instead of wrapping.
 */
#include "ledger/Money.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ledger/FieldValue.h"
#include "ledger/StoreError.h"

namespace quellat::ledger {
namespace {

TEST(Money, ReadsDecimalTextExactly) {
  struct Case {
    const char* text;
    // Empty where the text is refused as no number, which differs from a number too small for a
    // unit: 9e-999999999999999999999 reads as 0.
    std::optional<std::int64_t> units;
  } cases[] = {
      {"0.10", 1000},
      {"-30.25", -302500},
      {" 120 ", 1200000},
      {"+5", 50000},
      {".5", 5000},
      {"7.", 70000},
      {"0.00005", 0},  // a half goes to even
      {"0.00015", 2},
      {"0.000051", 1},
      {"-0.00025", -2},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"1.2.3", std::nullopt},
      {"-", std::nullopt},
      // Exponent form reads as the number it writes, then rounds the same way.
      {"1e2", 1000000},
      {"5e-05", 0},
      {"1.5E3", 15000000},
      {"-2e-4", -2},
      {"4.125e-2", 412},
      {"4.135E-2", 414},
      {"+1.5e+3", 15000000},
      {" 7.e1 ", 700000},
      {".5e1", 50000},
      {"15e-5", 2},
      {"0.0001e4", 10000},
      {"123456e-2", 12345600},
      {"0e999999999999999999999", 0},
      {"9e-999999999999999999999", 0},
      {"1e", std::nullopt},
      {"e5", std::nullopt},
      {".e5", std::nullopt},
      {"1e+", std::nullopt},
      {"1e2.5", std::nullopt},
      {"1 e2", std::nullopt},
      {"1e2e3", std::nullopt},
      {"--1", std::nullopt},
      {"1e--2", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<Money> amount = Money::FromText(c.text, "amount");
    ASSERT_EQ(amount.has_value(), c.units.has_value()) << c.text;
    if (amount) {
      EXPECT_EQ(amount->Units(), *c.units) << c.text;
    }
  }
}

// Rounding starts from the shortest decimal text that gives the double back, not from its exact
// binary value: 0.1 + 0.2 is stored as 0.30000000000000004 and reads as 3000 units.
TEST(Money, ReadsStoredRealsAsTheirShortestText) {
  struct Case {
    double value;
    std::int64_t units;
  } cases[] = {
      {0.1, 1000},
      {-30.25, -302500},
      {0.1 + 0.2, 3000},
      {1234567.89, 12345678900},
      {0.0, 0},
      {-0.0, 0},
      {0.00025, 2},  // stored just above the half, reads as 0.00025: a half goes to even
      {0.04125, 412},
      {0.00035, 4},  // stored just below the half, reads as 0.00035
      {-0.00025, -2},
      {0.00015, 2},
      {1.00005, 10000},
      {2.00015, 20002},
      {1e-05, 0},
      {5e-05, 0},
      {5.1e-05, 1},
      {1e-300, 0},
      {123456789012.3456, 1234567890123456},
      {549755813888.0625, 5497558138880625},  // 2^39 + 1/16
      {922337203685477.5, 9223372036854775000},
      {-922337203685477.5, -9223372036854775000},
  };
  for (const Case& c : cases) EXPECT_EQ(Money::FromDouble(c.value, "x").Units(), c.units) << c.value;
  EXPECT_EQ(Money::FromDouble(1234567.89, "x").ToText(), "1234567.89");
}

// Every decimal of up to fifteen digits is the shortest text of its nearest double, so a
// double made from one must read as that decimal rounded in integers.
TEST(Money, ReadsEveryRealAsTheDecimalItWasMadeFrom) {
  // Takes hundred-thousandths to units. The sign is set aside so that halves are judged on the
  // magnitude: -25 gives 2 rest 5, stays at the even 2 and returns -2, while 15 gives 1 rest 5 and
  // goes up to 2.
  auto halfEvenTenth = [](std::int64_t k) {
    const std::int64_t magnitude = k < 0 ? -k : k;
    std::int64_t units = magnitude / 10;
    const std::int64_t rest = magnitude % 10;
    if (rest > 5 || (rest == 5 && units % 2 != 0)) ++units;
    return k < 0 ? -units : units;
  };
  const std::int64_t fivePlaceStarts[] = {-300000, 100000000000000, -99999999990000};
  for (std::int64_t start : fivePlaceStarts) {
    for (std::int64_t k = start; k < start + 600000; ++k) {
      // Both operands are exact as doubles, so the one division gives the double nearest to the
      // decimal.
      const double value = static_cast<double>(k) / 100000;
      ASSERT_EQ(Money::FromDouble(value, "x").Units(), halfEvenTenth(k)) << k << "e-5";
    }
  }
  // Four places, across 2^38 and up to 2^39 too, below which doubles are still finer than
  // a ten-thousandth.
  const std::int64_t fourPlaceStarts[] = {-300000, 2748779069440000 - 300000, -2748779069440000 - 300000,
                                          5497558138880000 - 600000};
  for (std::int64_t start : fourPlaceStarts) {
    for (std::int64_t units = start; units < start + 600000; ++units) {
      // Just below 2^39 neighbouring doubles lie 2^-14 apart, about 0.00006, so each amount still
      // has a double of its own.
      const double value = static_cast<double>(units) / Money::kUnitsPerWhole;
      ASSERT_EQ(Money::FromDouble(value, "x").Units(), units) << units << "e-4";
    }
  }
}

TEST(Money, SumsStayExactOverManyEntries) {
  Money total;
  // Each 0.01 is read as 100 units before it is added, so 100000 of them give exactly 10000000
  // units; adding the doubles themselves would drift.
  for (int i = 0; i < 100000; ++i) total = total + *AmountOf(FieldValue::Real(0.01), "archittotal");
  EXPECT_EQ(total.ToText(), "1000");
  EXPECT_EQ((*Money::FromText("0.10", "a") + *Money::FromText("0.20", "b")).ToText(), "0.3");
}

TEST(Money, RealAndTextOfTheSameNumberSumAlike) {
  struct Case {
    FieldValue opening;
    FieldValue sale;
  } cases[] = {
      {FieldValue::Real(10.00), FieldValue::Real(0.04125)},
      {FieldValue::Text("10.00"), FieldValue::Text("0.04125")},
      {FieldValue::Text("1e1"), FieldValue::Text("4.125e-2")},
  };
  for (const Case& c : cases) {
    Money total = *AmountOf(c.opening, "balfwd");
    // Every sale is rounded before it is added: 0.04125 becomes 412 units, and a hundred of them
    // 4.12. Rounding only the sum would start from 14.125.
    for (int i = 0; i < 100; ++i) total = total + *AmountOf(c.sale, "archittotal");
    EXPECT_EQ(total.ToText(), "14.12") << static_cast<int>(c.sale.kind());
  }
}

TEST(Money, WritesPlainDecimalText) {
  // INT64_MIN is among the cases because its magnitude has no positive 64-bit value, so its sign
  // cannot simply be turned round.
  struct Case {
    std::int64_t units;
    const char* text;
  } cases[] = {{0, "0"},      {1200000, "120"},
               {3000, "0.3"}, {-302500, "-30.25"},
               {1, "0.0001"}, {INT64_MIN, "-922337203685477.5808"}};
  for (const Case& c : cases) EXPECT_EQ(Money::FromUnits(c.units).ToText(), c.text);
}

TEST(Money, RefusesValuesBeyondTheRange) {
  // Runs one reading that must overflow and checks that the error names the field, so the message
  // tells which value did not fit.
  auto expectOverflow = [](auto make) {
    try {
      make();
      ADD_FAILURE() << "no overflow";
    } catch (const StoreError& error) {
      EXPECT_EQ(error.Number(), kOverflow);
      EXPECT_NE(error.Text().find("archittotal"), std::string::npos) << error.Text();
    }
  };
  expectOverflow([] { Money::FromDouble(1e15, "archittotal"); });
  // The largest amount is 922337203685477.5807, so this double lies just past it, while
  // 922337203685477.5 is still read.
  expectOverflow([] { Money::FromDouble(922337203685477.625, "archittotal"); });
  expectOverflow([] { Money::FromDouble(-922337203685477.625, "archittotal"); });
  expectOverflow([] { Money::FromDouble(1e300, "archittotal"); });
  expectOverflow([] { Money::FromDouble(INFINITY, "archittotal"); });
  expectOverflow([] { Money::FromDouble(-INFINITY, "archittotal"); });
  // INT64_MAX / 1000 fits by itself; only the step to units, times 10000, passes the range.
  expectOverflow([] { Money::FromWhole(INT64_MAX / 1000, "archittotal"); });
  expectOverflow([] { Money::FromText("99999999999999999", "archittotal"); });
  expectOverflow([] { Money::FromText("1e15", "archittotal"); });
  // This is exactly INT64_MIN units: it is refused as text, although FromUnits takes that count
  // and ToText writes it.
  expectOverflow([] { Money::FromText("-9.223372036854775808e14", "archittotal"); });
  expectOverflow([] { Money::FromText("1e999999999999999999999", "archittotal"); });
  EXPECT_EQ(Money::FromText("9.223372036854775807e14", "archittotal")->Units(), INT64_MAX);
  const Money big = Money::FromUnits(INT64_MAX - 5);
  EXPECT_THROW(big + Money::FromUnits(10), StoreError);
  try {
    Money::FromDouble(std::nan(""), "x");
    ADD_FAILURE() << "NaN was read";
  } catch (const StoreError& error) {
    EXPECT_EQ(error.Number(), kMismatch);
  }
}

TEST(Money, ReadingsOfAFieldByKind) {
  EXPECT_EQ(AmountOf(FieldValue(), "archittotal"), std::nullopt);
  EXPECT_EQ(AmountOf(FieldValue::Integer(-7), "archittotal")->Units(), -70000);
  EXPECT_EQ(AmountOf(FieldValue::Text("12.50"), "archittotal")->Units(), 125000);
  try {
    // Unreadable text throws here, where FromText returns an empty value.
    AmountOf(FieldValue::Text("twelve"), "archittotal");
    ADD_FAILURE() << "a text amount was read";
  } catch (const StoreError& error) {
    EXPECT_EQ(error.Number(), kMismatch);
    EXPECT_EQ(error.Text(), "archittotal holds \"twelve\", not an amount");
  }
  // A whole amount becomes an integer field, one with a fraction a real.
  EXPECT_EQ(FieldValue::FromMoney(Money::FromUnits(1200000)), FieldValue::Integer(120));
  EXPECT_EQ(FieldValue::FromMoney(Money::FromUnits(3000)), FieldValue::Real(0.3));
}

}  // namespace
}  // namespace quellat::ledger
