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
    std::optional<std::int64_t> units;
  } cases[] = {
      {"0.10", 1000},        {"-30.25", -302500},   {" 120 ", 1200000}, {"+5", 50000},
      {".5", 5000},          {"7.", 70000},         {"0.00005", 0},      // a half goes to even
      {"0.00015", 2},        {"0.000051", 1},        {"-0.00025", -2},
      {"abc", std::nullopt}, {"", std::nullopt},    {"1e2", std::nullopt}, {"1.2.3", std::nullopt},
      {"-", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<Money> amount = Money::FromText(c.text, "amount");
    ASSERT_EQ(amount.has_value(), c.units.has_value()) << c.text;
    if (amount) {
      EXPECT_EQ(amount->Units(), *c.units) << c.text;
    }
  }
}

TEST(Money, ReadsStoredRealsAsTheirNearestTenThousandth) {
  EXPECT_EQ(Money::FromDouble(0.1, "x").Units(), 1000);
  EXPECT_EQ(Money::FromDouble(-30.25, "x").Units(), -302500);
  EXPECT_EQ(Money::FromDouble(0.1 + 0.2, "x").Units(), 3000);
  EXPECT_EQ(Money::FromDouble(1234567.89, "x").ToText(), "1234567.89");
}

TEST(Money, SumsStayExactOverManyEntries) {
  Money total;
  for (int i = 0; i < 100000; ++i) total = total + *AmountOf(FieldValue::Real(0.01), "archittotal");
  EXPECT_EQ(total.ToText(), "1000");
  EXPECT_EQ((*Money::FromText("0.10", "a") + *Money::FromText("0.20", "b")).ToText(), "0.3");
}

TEST(Money, WritesPlainDecimalText) {
  struct Case {
    std::int64_t units;
    const char* text;
  } cases[] = {{0, "0"}, {1200000, "120"}, {3000, "0.3"}, {-302500, "-30.25"}, {1, "0.0001"},
               {INT64_MIN, "-922337203685477.5808"}};
  for (const Case& c : cases) EXPECT_EQ(Money::FromUnits(c.units).ToText(), c.text);
}

TEST(Money, RefusesValuesBeyondTheRange) {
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
  expectOverflow([] { Money::FromWhole(INT64_MAX / 1000, "archittotal"); });
  expectOverflow([] { Money::FromText("99999999999999999", "archittotal"); });
  const Money big = Money::FromUnits(INT64_MAX - 5);
  EXPECT_THROW(big + Money::FromUnits(10), StoreError);
  EXPECT_THROW(Money::FromDouble(std::nan(""), "x"), StoreError);
}

TEST(Money, ReadingsOfAFieldByKind) {
  EXPECT_EQ(AmountOf(FieldValue(), "archittotal"), std::nullopt);
  EXPECT_EQ(AmountOf(FieldValue::Integer(-7), "archittotal")->Units(), -70000);
  EXPECT_EQ(AmountOf(FieldValue::Text("12.50"), "archittotal")->Units(), 125000);
  try {
    AmountOf(FieldValue::Text("twelve"), "archittotal");
    ADD_FAILURE() << "a text amount was read";
  } catch (const StoreError& error) {
    EXPECT_EQ(error.Number(), kMismatch);
    EXPECT_EQ(error.Text(), "archittotal holds \"twelve\", not an amount");
  }
  EXPECT_EQ(FieldValue::FromMoney(Money::FromUnits(1200000)), FieldValue::Integer(120));
  EXPECT_EQ(FieldValue::FromMoney(Money::FromUnits(3000)), FieldValue::Real(0.3));
}

}  // namespace
}  // namespace quellat::ledger
