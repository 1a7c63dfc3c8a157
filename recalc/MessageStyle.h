#pragma once

namespace quellat::recalc {

// The buttons a message offers.
enum class Buttons { OkOnly, YesNo };
// The symbol a message shows beside its text.
enum class Icon { None, Critical, Question, Exclamation, Information };
// Which button ENTER presses: with Second a Yes/No message answers No to ENTER.
enum class DefaultButton { First, Second };

// How a message looks: its buttons, its icon and the button ENTER presses.
struct MessageStyle {
  Buttons buttons = Buttons::OkOnly;
  Icon icon = Icon::None;
  DefaultButton defaultButton = DefaultButton::First;
  bool operator==(const MessageStyle&) const = default;
};

// The button the operator pressed on a message.
enum class Answer { Ok, Yes, No };

// The billing system writes a style as one number, the sum of its button set (OK only 0,
// Yes/No 4), its icon (critical 16, question 32, exclamation 48, information 64) and 256
// when the second button is the default: the Verify question is 276, the question whether
// to zero an account without transactions 292. Returns that number.
constexpr int StyleNumber(MessageStyle style) {
  int number = style.buttons == Buttons::YesNo ? 4 : 0;
  switch (style.icon) {
    case Icon::None: break;
    case Icon::Critical: number += 16; break;
    case Icon::Question: number += 32; break;
    case Icon::Exclamation: number += 48; break;
    case Icon::Information: number += 64; break;
  }
  if (style.defaultButton == DefaultButton::Second) number += 256;
  return number;
}

// The styles the system's messages use.
namespace style {
inline constexpr MessageStyle kPlain{};  // OK only, no icon
inline constexpr MessageStyle kCritical{Buttons::OkOnly, Icon::Critical};
inline constexpr MessageStyle kExclamation{Buttons::OkOnly, Icon::Exclamation};
inline constexpr MessageStyle kInformation{Buttons::OkOnly, Icon::Information};
// Yes the default.
inline constexpr MessageStyle kQuestion{Buttons::YesNo, Icon::Question};
// ENTER answers No, so that a hasty key press changes nothing.
inline constexpr MessageStyle kQuestionDefaultNo{Buttons::YesNo, Icon::Question, DefaultButton::Second};
}  // namespace style

}  // namespace quellat::recalc
