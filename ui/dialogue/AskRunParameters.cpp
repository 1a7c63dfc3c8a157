#include "ui/dialogue/AskRunParameters.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "recalc/RunKinds.h"
#include "ui/dialogue/DialogueTexts.h"
#include "ui/dialogue/NumericValue.h"

namespace quellat::ui {
namespace {

using recalc::Answer;
using recalc::GoLocals;
using recalc::MessageStyle;
using recalc::Operator;
using recalc::PromptId;
using recalc::QuestionId;
using recalc::RunMode;
using recalc::WindowState;
namespace style = recalc::style;

// Yes and No with No as the default, so that ENTER keeps the balance-forward date.
constexpr MessageStyle kVerifyStyle{recalc::Buttons::YesNo, recalc::Icon::Critical,
                                    recalc::DefaultButton::Second};
constexpr MessageStyle kNoticeStyle = style::kInformation;
constexpr MessageStyle kRefusalStyle = style::kCritical;

// The typed dates are cut and tested by characters; a character is one UTF-8 sequence.
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first `count` characters of `text`, all of it when it is shorter.
std::string FirstCharacters(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t seen = 0; end < text.size(); ++end) {
    if (IsContinuationByte(text[end])) continue;
    if (seen == count) break;
    ++seen;
  }
  return std::string(text.substr(0, end));
}

// The last `count` characters of `text`, all of it when it is shorter.
std::string_view LastCharacters(std::string_view text, std::size_t count) {
  std::size_t start = text.size();
  for (std::size_t seen = 0; start > 0 && seen < count;) {
    --start;
    if (!IsContinuationByte(text[start])) ++seen;
  }
  return text.substr(start);
}

// The nearest whole number, a half going to the even neighbour, whatever rounding mode
// the floating-point unit is in.
double RoundHalfEven(double value) {
  const double below = std::floor(value);
  const double fraction = value - below;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2) != 0)) return below + 1;
  return below;
}

std::optional<std::int32_t> ToInt32(double value) {
  const double rounded = RoundHalfEven(value);
  if (rounded < std::numeric_limits<std::int32_t>::min() ||
      rounded > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(rounded);
}

// Cancel, an empty text and any text whose value is 0 all mean "stop here".
bool GaveUp(const std::string& inputText) { return inputText.empty() || NumericValue(inputText) == 0; }

// Shows `prompt` and keeps the answer in state.inputText. True when the operator gave up.
bool AskFor(WindowState& state, Operator& op, PromptId prompt) {
  state.messageText = PromptText(prompt);
  state.dialogTitle = PromptTitle(prompt);
  state.inputText = op.Prompt(prompt, state.messageText, state.dialogTitle, state.inputDefault);
  return GaveUp(state.inputText);
}

DialogueResult AskStartDate(WindowState& state, GoLocals& locals, Operator& op) {
  if (AskFor(state, op, PromptId::StartDate)) return DialogueResult::Stop;
  if (LastCharacters(state.inputText, 2) != "00") {
    state.messageText = VerifyText();
    state.dialogTitle = kVerifyTitle;
    locals.buttonStyle = kVerifyStyle;
    locals.answer =
        op.Ask(QuestionId::KeepStartDay, state.messageText, locals.buttonStyle, state.dialogTitle);
    if (locals.answer == Answer::No) state.inputText = FirstCharacters(state.inputText, 6) + "00";
  }
  // A start date beyond 32 bits cannot be a date; refusing it keeps the program alive,
  // and nothing has been opened yet.
  const std::optional<std::int32_t> startDate = ToInt32(NumericValue(state.inputText));
  if (!startDate) {
    state.messageText = StartDateRefusalText();
    op.Message(state.messageText, kRefusalStyle, std::nullopt);
    return DialogueResult::Stop;
  }
  state.startDate = *startDate;
  return DialogueResult::GoOn;
}

DialogueResult AskCutoffDate(WindowState& state, Operator& op) {
  if (AskFor(state, op, PromptId::CutoffDate)) return DialogueResult::Stop;
  // Whatever day was typed, the run goes through the end of the month.
  state.inputText = FirstCharacters(state.inputText, 6) + "32";
  state.cutoffDate = NumericValue(state.inputText);

  // The order test comes first, so a cutoff both too early and out of range draws it.
  if (static_cast<double>(state.startDate) > state.cutoffDate) {
    state.messageText = OrderRefusalText();
    op.Message(state.messageText, kNoticeStyle, std::string(kOrderRefusalTitle));
    return DialogueResult::Stop;
  }
  if (state.cutoffDate < 20000000 || state.cutoffDate > 20500000) {
    state.messageText = RangeRefusalText();
    op.Message(state.messageText, kRefusalStyle, std::nullopt);
    return DialogueResult::Stop;
  }
  return DialogueResult::GoOn;
}

DialogueResult AskAccountNumber(WindowState& state, GoLocals& locals, Operator& op) {
  if (AskFor(state, op, PromptId::AccountNumber)) return DialogueResult::Stop;
  // Not rounded: a fractional part names a sub-account.
  locals.accountNumber = NumericValue(state.inputText);
  return DialogueResult::GoOn;
}

DialogueResult AskAndCheck(PromptId prompt, WindowState& state, GoLocals& locals, Operator& op) {
  switch (prompt) {
    case PromptId::StartDate: return AskStartDate(state, locals, op);
    case PromptId::CutoffDate: return AskCutoffDate(state, op);
    case PromptId::AccountNumber: return AskAccountNumber(state, locals, op);
  }
  throw std::logic_error("a prompt the dialogue cannot ask");
}

}  // namespace

DialogueResult AskRunParameters(WindowState& state, GoLocals& locals, Operator& op) {
  if (state.runMode == RunMode::None) {
    state.messageText = ModeRefusalText();
    op.Message(state.messageText, kNoticeStyle, std::string(kModeRefusalTitle));
    return DialogueResult::Stop;
  }
  for (const PromptId prompt : recalc::RunKindOf(state.runMode).prompts)
    if (AskAndCheck(prompt, state, locals, op) == DialogueResult::Stop) return DialogueResult::Stop;
  return DialogueResult::GoOn;
}

}  // namespace quellat::ui
