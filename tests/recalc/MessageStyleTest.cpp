#include "recalc/MessageStyle.h"

#include <gtest/gtest.h>

#include <set>

namespace quellat::recalc {
namespace {

// The billing system's number for a style: button set + icon + 256 for the second button
// as the default.
TEST(MessageStyle, NumberIsTheSumOfItsParts) {
  struct Case {
    const char* name;
    MessageStyle style;
    int number;
  };
  const Case cases[] = {
      {"OK only, no icon", {}, 0},
      {"Yes/No, no icon", {Buttons::YesNo}, 4},
      {"critical stop", {Buttons::OkOnly, Icon::Critical}, 16},
      {"question mark", {Buttons::OkOnly, Icon::Question}, 32},
      {"exclamation mark", {Buttons::OkOnly, Icon::Exclamation}, 48},
      {"information", {Buttons::OkOnly, Icon::Information}, 64},
      {"second button the default alone", {Buttons::OkOnly, Icon::None, DefaultButton::Second}, 256},
      {"a question, Yes the default", {Buttons::YesNo, Icon::Question}, 36},
      {"the Verify question", {Buttons::YesNo, Icon::Critical, DefaultButton::Second}, 276},
      {"the no-transactions question", {Buttons::YesNo, Icon::Question, DefaultButton::Second}, 292},
  };
  for (const Case& c : cases) EXPECT_EQ(StyleNumber(c.style), c.number) << c.name;
}

// What the system's messages show, in the billing system's numbers.
TEST(MessageStyle, NamedStylesHaveTheSystemsNumbers) {
  EXPECT_EQ(StyleNumber(style::kPlain), 0);
  EXPECT_EQ(StyleNumber(style::kCritical), 16);
  EXPECT_EQ(StyleNumber(style::kExclamation), 48);
  EXPECT_EQ(StyleNumber(style::kInformation), 64);
  EXPECT_EQ(StyleNumber(style::kQuestion), 36);
  EXPECT_EQ(StyleNumber(style::kQuestionDefaultNo), 292);
}

// No two styles share a number, so a test that compares numbers tells every style apart.
TEST(MessageStyle, EveryStyleHasANumberOfItsOwn) {
  std::set<int> numbers;
  int styles = 0;
  for (Buttons buttons : {Buttons::OkOnly, Buttons::YesNo})
    for (Icon icon : {Icon::None, Icon::Critical, Icon::Question, Icon::Exclamation, Icon::Information})
      for (DefaultButton defaultButton : {DefaultButton::First, DefaultButton::Second}) {
        numbers.insert(StyleNumber({buttons, icon, defaultButton}));
        ++styles;
      }
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(styles));
}

}  // namespace
}  // namespace quellat::recalc
