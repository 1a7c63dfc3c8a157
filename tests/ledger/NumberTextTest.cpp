/*
 * Checks that numbers become the shortest plain decimal text, without an exponent even for 1e20
 * and without the sign of -0.0.
 */
#include "ledger/NumberText.h"

#include <gtest/gtest.h>

#include "ledger/FieldValue.h"

namespace quellat::ledger {
namespace {

TEST(NumberText, IsPlainShortestDecimal) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1234, "1234"},
      {1234.5, "1234.5"},
      {0.1, "0.1"},
      {20051032, "20051032"},
      {-0.0, "0"},
      {-12.25, "-12.25"},
      {1e20, "100000000000000000000"},
      {1234.1, "1234.1"},
      {0.000001, "0.000001"},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberText(c.value), c.text) << c.text;
}

TEST(NumberText, TextOfAFieldReadsNumbersAsDecimal) {
  EXPECT_EQ(TextOf(FieldValue::Integer(1001)), "1001");
  EXPECT_EQ(TextOf(FieldValue::Real(1234.5)), "1234.5");
  EXPECT_EQ(TextOf(FieldValue::Text("BALFWD")), "BALFWD");
  // A null field has no text at all, which is not the same as an empty text.
  EXPECT_EQ(TextOf(FieldValue()), std::nullopt);
}

}  // namespace
}  // namespace quellat::ledger
