/*
 * Drives AskRunParameters with scripted answers and checks what the operator is shown, what is
 * stored and whether the command may go on. Dialogue::Run loads the script into a
 * ScriptedOperator, makes the call and reports any question too many or too few; the tests then
 * look at the recorded calls, the window state and the locals. The order they pin down is kind of
 * run, start date, a possible verify question, cutoff date, and an account number for a single
 * account only. State and locals live in the Dialogue, so a second Run on the same object starts
 * from what the first one left.
 */
#include "ui/dialogue/AskRunParameters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/ScriptedOperator.h"

namespace quellat::ui {
namespace {

using recalc::Answer;
using recalc::Buttons;
using recalc::DefaultButton;
using recalc::Icon;
using recalc::MessageStyle;
using recalc::PromptId;
using recalc::QuestionId;
using recalc::RunMode;
using testing::OperatorCall;
using testing::ScriptedOperator;
using Kind = OperatorCall::Kind;

// What the operator must see, spelled out here rather than taken from the code under test.
const std::string kModeRefusal = "Please click SELECT and choose a type";
const std::string kStartPrompt =
    "Type the starting date to use and press ENTER.\n"
    "Example: 20050400 to calculate using the balance\n"
    "forward from April 2005 as the starting place.\n"
    "\n"
    "Type a zero or click cancel to abort.";
const std::string kVerify =
    "You have elected to start with a transaction other than a\n"
    "balance forward transaction. Click YES if this is what\n"
    "you want to do, or click NO if you want to change it to\n"
    "be reset to the balance forward date.";
// The blanks before the first two line breaks belong to the expected text; trimming them would
// make the comparison of calls fail.
const std::string kCutoffPrompt =
    "Type the cutoff date to calculate through and press \n"
    "ENTER. Example: 20051031 to calculate through \n"
    "October 31, 2005. Note that the cutoff date MUST be the LAST day of the month chosen.\n"
    "\n"
    "Type a zero or click cancel to abort.";
const std::string kOrderRefusal =
    "Invalid choices. The starting date must be before\n"
    "the cutoff date. Please redo.";
const std::string kRangeRefusal = "Invalid date.";
const std::string kStartDateRefusal =
    "Invalid starting date.\n"
    "Type it as eight digits YYYYMMDD, for example 20050400.";
const std::string kAccountPrompt =
    "Type the member number to recalculate. Then click OK or press ENTER.\n"
    "Type a zero to abort.";

// The styles the dialogue shows, spelled out, each with the billing system's number.
constexpr MessageStyle kVerifyStyle{Buttons::YesNo, Icon::Critical, DefaultButton::Second};  // 276
// An OK-only box adds nothing to the number, so 64 and 16 are the icons' values alone.
constexpr MessageStyle kNoticeStyle{Buttons::OkOnly, Icon::Information};                     // 64
constexpr MessageStyle kRefusalStyle{Buttons::OkOnly, Icon::Critical};                       // 16

// The expected calls are compared whole with the recorded ones, so a change in text, title, style
// or id shows up as a difference.
const OperatorCall kAskStart{.kind = Kind::Prompt,
                             .text = kStartPrompt,
                             .title = "Select Starting Date",
                             .prompt = PromptId::StartDate};
const OperatorCall kAskVerify{.kind = Kind::Message,
                              .text = kVerify,
                              .style = kVerifyStyle,
                              .title = "Verify...",
                              .question = QuestionId::KeepStartDay};
const OperatorCall kAskCutoff{.kind = Kind::Prompt,
                              .text = kCutoffPrompt,
                              .title = "Select Cutoff Date",
                              .prompt = PromptId::CutoffDate};
const OperatorCall kAskAccount{.kind = Kind::Prompt,
                               .text = kAccountPrompt,
                               .title = "Select Account Number",
                               .prompt = PromptId::AccountNumber};
const OperatorCall kShowOrderRefusal{Kind::Message, kOrderRefusal, kNoticeStyle, "Oops..."};
// The two refusals without a title expect none to be passed at all, unlike the order refusal with
// its "Oops...".
const OperatorCall kShowRangeRefusal{Kind::Message, kRangeRefusal, kRefusalStyle, std::nullopt};
const OperatorCall kShowStartDateRefusal{Kind::Message, kStartDateRefusal, kRefusalStyle, std::nullopt};

// One press of Go up to the end of the dialogue, against a script of answers.
struct Dialogue {
  recalc::WindowState state;
  recalc::GoLocals locals;
  ScriptedOperator op;

  // Replaces the answers left in the script but not the recorded calls, which pile up over several
  // runs of one Dialogue. A question without an answer surfaces as a logic_error, and an answer
  // without a question is found by the checks on the two queues, so a script must match the
  // dialogue exactly.
  DialogueResult Run(RunMode mode, std::deque<std::string> prompts, std::deque<Answer> questions = {}) {
    state.runMode = mode;
    op.promptAnswers = std::move(prompts);
    op.questionAnswers = std::move(questions);
    // This value is what the caller gets when the script runs out and AskRunParameters never
    // returns.
    DialogueResult result = DialogueResult::Stop;
    try {
      result = AskRunParameters(state, locals, op);
    } catch (const std::logic_error& error) {
      ADD_FAILURE() << "asked more than the script answers: " << error.what();
    }
    EXPECT_TRUE(op.promptAnswers.empty()) << "a scripted prompt was not asked";
    EXPECT_TRUE(op.questionAnswers.empty()) << "a scripted question was not asked";
    for (const OperatorCall& call : op.calls)
      EXPECT_TRUE(call.kind == Kind::Prompt || call.kind == Kind::Message)
          << "the dialogue did more than ask and tell: " << call.text;
    return result;
  }

  // The verify question is recorded as a message too, so it counts here beside the refusals.
  std::vector<OperatorCall> Messages() const { return op.Of(Kind::Message); }
};

// Each prompt and message with its exact text, title and style, in the order shown.
TEST(AskRunParametersTest, DialoguesShowExactTextsTitlesAndStyles) {
  struct Case {
    std::string name;
    RunMode mode;
    std::deque<std::string> prompts;
    std::deque<Answer> questions;
    DialogueResult result;
    std::vector<OperatorCall> calls;
  };
  // Each case but the first ends at a different refusal, and its list of calls stops there: no
  // later prompt may follow a refusal. In "start after cutoff" the typed 2005 becomes 200532,
  // which is below 20050400.
  const std::vector<Case> cases = {
      {"single account, day kept with No",
       RunMode::SingleAccount,
       {"20050415", "20051031", "1234.5"},
       {Answer::No},
       DialogueResult::GoOn,
       {kAskStart, kAskVerify, kAskCutoff, kAskAccount}},
      {"no kind of run chosen",
       RunMode::None,
       {},
       {},
       DialogueResult::Stop,
       {{Kind::Message, kModeRefusal, kNoticeStyle, "Select..."}}},
      {"start after cutoff",
       RunMode::AllAccounts,
       {"20050400", "2005"},
       {},
       DialogueResult::Stop,
       {kAskStart, kAskCutoff, kShowOrderRefusal}},
      {"cutoff out of range",
       RunMode::AllAccounts,
       {"20050400", "20500131"},
       {},
       DialogueResult::Stop,
       {kAskStart, kAskCutoff, kShowRangeRefusal}},
      {"start date beyond 32 bits",
       RunMode::AllAccounts,
       {"20050400000"},
       {},
       DialogueResult::Stop,
       {kAskStart, kShowStartDateRefusal}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dialogue d;
    EXPECT_EQ(d.Run(c.mode, c.prompts, c.questions), c.result);
    EXPECT_EQ(d.op.calls, c.calls);
  }
}

TEST(AskRunParametersTest, VerifyQuestionKeepsItsStyleAndAnswerInTheLocals) {
  Dialogue d;
  d.Run(RunMode::AllAccounts, {"20050415", "20051031"}, {Answer::Yes});
  // The number is a sum: 4 for Yes/No, 16 for the critical icon and 256 for the second button as
  // default.
  EXPECT_EQ(StyleNumber(d.locals.buttonStyle), 276);  // Yes/No, critical stop, No the default
  EXPECT_EQ(d.locals.answer, Answer::Yes);
  // The cutoff prompt comes after the verify question, so its title is the one left behind.
  EXPECT_EQ(d.state.dialogTitle, "Select Cutoff Date");
}

// The "Select..." and "Oops..." titles go to the message itself, not into dialogTitle.
TEST(AskRunParametersTest, RefusalTitlesLeaveDialogTitleAlone) {
  Dialogue none;
  none.state.dialogTitle = "an earlier title";
  // With no kind of run the script is empty: the refusal must come before the first prompt.
  none.Run(RunMode::None, {});
  EXPECT_EQ(none.state.dialogTitle, "an earlier title");
  EXPECT_EQ(none.state.messageText, kModeRefusal);

  Dialogue order;
  order.Run(RunMode::AllAccounts, {"20050400", "2005"});
  EXPECT_EQ(order.state.dialogTitle, "Select Cutoff Date");
  EXPECT_EQ(order.state.messageText, kOrderRefusal);
}

TEST(AskRunParametersTest, StartPromptEdges) {
  struct Case {
    std::string name;
    std::string typed;
    std::optional<Answer> verifyAnswer;     // empty: the question is not asked
    std::optional<std::int32_t> startDate;  // empty: the command ends in silence
  };
  // The question depends on the typed characters, not on the value: text ending in "00" passes
  // without it, so "20050400 " with a trailing blank is asked about and " 20050400" is not. No
  // keeps the first six characters and appends "00": 20050415 becomes 20050400, and 2005 becomes
  // 200500. Yes takes the typed number, rounded to a whole one with halves going to the even
  // neighbour. A text worth zero ends the command before the question, even "00".
  const std::vector<Case> cases = {
      {"balance-forward day", "20050400", std::nullopt, 20050400},
      {"other day kept", "20050415", Answer::Yes, 20050415},
      {"other day reset", "20050415", Answer::No, 20050400},
      {"month only", "200504", Answer::No, 20050400},
      {"only four characters to take", "2005", Answer::No, 200500},
      {"trailing blank, Yes", "20050400 ", Answer::Yes, 20050400},
      {"trailing blank, No", "20050400 ", Answer::No, 20050400},
      {"leading blank", " 20050400", std::nullopt, 20050400},
      {"a half goes up to the even neighbour", "20050401.5", Answer::Yes, 20050402},
      {"a half goes down to the even neighbour", "20050402.5", Answer::Yes, 20050402},
      {"above a half", "20050401.6", Answer::Yes, 20050402},
      {"below a half", "20050401.4", Answer::Yes, 20050401},
      {"negative half to even", "-2.5", Answer::Yes, -2},
      {"no lower bound", "100", std::nullopt, 100},
      {"equal to the cutoff passes", "20051032", Answer::Yes, 20051032},
      {"letters", "abc", std::nullopt, std::nullopt},
      {"zero", "0", std::nullopt, std::nullopt},
      {"double zero", "00", std::nullopt, std::nullopt},
      {"empty or Cancel", "", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dialogue d;
    std::deque<std::string> prompts = {c.typed};
    // The cutoff answer is scripted only where the start date is accepted; otherwise it would be
    // left over and Run would report it.
    if (c.startDate) prompts.push_back("20051031");
    std::deque<Answer> questions;
    if (c.verifyAnswer) questions.push_back(*c.verifyAnswer);

    DialogueResult result = d.Run(RunMode::AllAccounts, prompts, questions);
    // The only message possible here is the verify question, since the stops in this table are
    // silent.
    EXPECT_EQ(d.Messages().size(), c.verifyAnswer ? 1u : 0u);
    if (c.startDate) {
      EXPECT_EQ(result, DialogueResult::GoOn);
      EXPECT_EQ(d.state.startDate, *c.startDate);
      // The cutoff typed as 20051031 is stored with day 32: its first six characters, 200510,
      // followed by "32".
      EXPECT_EQ(d.state.cutoffDate, 20051032);
    } else {
      EXPECT_EQ(result, DialogueResult::Stop);
      // The one call is the start prompt itself: neither a message nor a second prompt follows it.
      EXPECT_EQ(d.op.calls.size(), 1u);
    }
  }
}

TEST(AskRunParametersTest, CutoffPromptEdges) {
  enum class Outcome { Accepted, OrderRefusal, RangeRefusal, GaveUp };
  struct Case {
    std::string name;
    std::string typed;
    std::string rewritten;  // inputText after the day became 32
    Outcome outcome;
    double cutoffDate = 0;  // when accepted
    std::string start = "20050400";
  };
  // The text is cut to six characters and "32" is appended, so " 20051031" becomes " 2005132" and
  // 2005 becomes 200532. The order check precedes the range check: 200532 fails both and gets the
  // order message. The starts of 100 and 19990100 lie before their cutoffs, which leaves the range
  // check to decide. Input worth zero stops before the rewriting and stays as typed. The literals
  // with hex escapes are split because an escape would swallow the digits after it.
  const std::vector<Case> cases = {
      {"last day", "20051031", "20051032", Outcome::Accepted, 20051032},
      {"typed day replaced", "20051015", "20051032", Outcome::Accepted, 20051032},
      {"month only", "200510", "20051032", Outcome::Accepted, 20051032},
      {"year only: order before range", "2005", "200532", Outcome::OrderRefusal},
      {"last month in range", "20491231", "20491232", Outcome::Accepted, 20491232},
      {"2050 is out of range", "20500131", "20500132", Outcome::RangeRefusal},
      {"a leading blank is a character", " 20051031", " 2005132", Outcome::OrderRefusal},
      {"cut by characters, not bytes",
       "2005\xE5\xB9\xB4"
       "10\xE6\x9C\x88",
       "2005\xE5\xB9\xB4"
       "132",
       Outcome::OrderRefusal},
      {"below 2000", "19991231", "19991232", Outcome::RangeRefusal, 0, "19990100"},
      {"just below the lower bound", "199999", "19999932", Outcome::RangeRefusal, 0, "100"},
      {"just above the lower bound", "200000", "20000032", Outcome::Accepted, 20000032, "100"},
      {"just below the upper bound", "204999", "20499932", Outcome::Accepted, 20499932, "100"},
      {"just above the upper bound", "205000", "20500032", Outcome::RangeRefusal, 0, "100"},
      {"letters", "abc", "abc", Outcome::GaveUp},
      {"zero", "0", "0", Outcome::GaveUp},
      {"empty or Cancel", "", "", Outcome::GaveUp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dialogue d;
    // Each start in the table ends in "00", so no verify question comes and no answer to one is
    // scripted.
    DialogueResult result = d.Run(RunMode::AllAccounts, {c.start, c.typed});
    // Checked for refused cutoffs as well: the rewritten text is already stored when a refusal is
    // shown.
    EXPECT_EQ(d.state.inputText, c.rewritten);
    EXPECT_EQ(result, c.outcome == Outcome::Accepted ? DialogueResult::GoOn : DialogueResult::Stop);
    std::vector<OperatorCall> messages = d.Messages();
    switch (c.outcome) {
      case Outcome::Accepted:
        EXPECT_EQ(d.state.cutoffDate, c.cutoffDate);
        EXPECT_TRUE(messages.empty());
        break;
      case Outcome::OrderRefusal: EXPECT_EQ(messages, std::vector<OperatorCall>{kShowOrderRefusal}); break;
      case Outcome::RangeRefusal: EXPECT_EQ(messages, std::vector<OperatorCall>{kShowRangeRefusal}); break;
      case Outcome::GaveUp: EXPECT_TRUE(messages.empty()); break;
    }
  }
}

// A start date that cannot fit 32 bits is refused with a message; the command ends.
TEST(AskRunParametersTest, StartDateBeyond32BitsIsRefused) {
  struct Case {
    std::string name;
    std::string typed;
    std::optional<Answer> verifyAnswer;
    std::optional<std::int32_t> startDate;  // empty: refused
  };
  // The limit applies after rounding to even: 2147483647.5 becomes 2147483648 and is refused,
  // while 2147483646.5 becomes 2147483646 and fits. The verify question comes before the refusal,
  // so a number not ending in "00" needs its Yes first. A one with 400 zeros exceeds even a
  // double, whose largest value is about 1.8e308. The smallest value is written as a subtraction
  // because 2147483648 is no int literal.
  const std::vector<Case> cases = {
      {"eleven digits kept with Yes", "20050415123", Answer::Yes, std::nullopt},
      {"eleven digits ending in 00, no question", "20050400000", std::nullopt, std::nullopt},
      {"beyond the range of a double", "1" + std::string(400, '0'), std::nullopt, std::nullopt},
      {"largest 32-bit value", "2147483647", Answer::Yes, 2147483647},
      {"one past it", "2147483648", Answer::Yes, std::nullopt},
      {"a half rounding past it", "2147483647.5", Answer::Yes, std::nullopt},
      {"a half rounding back into range", "2147483646.5", Answer::Yes, 2147483646},
      {"smallest 32-bit value", "-2147483648", Answer::Yes, -2147483647 - 1},
      {"one below it", "-2147483649", Answer::Yes, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dialogue d;
    // A marker that shows a refused date never reaches startDate, not even cut down to 32 bits.
    d.state.startDate = 777;
    std::deque<std::string> prompts = {c.typed};
    if (c.startDate) prompts.push_back("20051031");
    std::deque<Answer> questions;
    if (c.verifyAnswer) questions.push_back(*c.verifyAnswer);

    DialogueResult result = d.Run(RunMode::AllAccounts, prompts, questions);
    std::vector<OperatorCall> messages = d.Messages();
    // Looks at the last message, since the verify question may stand before the refusal.
    const bool refusedStart = !messages.empty() && messages.back() == kShowStartDateRefusal;
    if (c.startDate) {
      // The result is not checked here because an accepted start may still fail later: 2147483647
      // fits 32 bits but lies after the cutoff 20051032, so that case ends with the order refusal.
      EXPECT_FALSE(refusedStart);
      EXPECT_EQ(d.state.startDate, *c.startDate);
    } else {
      EXPECT_TRUE(refusedStart);
      EXPECT_EQ(result, DialogueResult::Stop);
      EXPECT_EQ(d.state.startDate, 777);
      EXPECT_EQ(d.state.messageText, kStartDateRefusal);
    }
  }
}

TEST(AskRunParametersTest, SingleAccountTakesTheAccountUnrounded) {
  Dialogue d;
  EXPECT_EQ(d.Run(RunMode::SingleAccount, {"20050400", "20051031", "1234.5"}), DialogueResult::GoOn);
  EXPECT_EQ(d.op.PromptIds(),
            (std::vector<PromptId>{PromptId::StartDate, PromptId::CutoffDate, PromptId::AccountNumber}));
  // The account keeps its fraction, where a start date of 1234.5 would be rounded to 1234.
  EXPECT_EQ(d.locals.accountNumber, 1234.5);
  EXPECT_EQ(d.state.startDate, 20050400);
  EXPECT_EQ(d.state.cutoffDate, 20051032);
  EXPECT_EQ(d.state.runMode, RunMode::SingleAccount);
}

TEST(AskRunParametersTest, BatchRunsNeverAskForAnAccount) {
  for (RunMode mode : {RunMode::AllAccounts, RunMode::MasterAccounts, RunMode::SubAccounts}) {
    SCOPED_TRACE(static_cast<int>(mode));
    Dialogue d;
    // A value set beforehand shows that batch runs leave the account alone rather than clearing
    // it.
    d.locals.accountNumber = 55;
    EXPECT_EQ(d.Run(mode, {"20050400", "20051031"}), DialogueResult::GoOn);
    EXPECT_EQ(d.op.PromptTitles(), (std::vector<std::string>{"Select Starting Date", "Select Cutoff Date"}));
    EXPECT_EQ(d.op.PromptIds(), (std::vector<PromptId>{PromptId::StartDate, PromptId::CutoffDate}));
    EXPECT_EQ(d.locals.accountNumber, 55);
    EXPECT_EQ(d.state.runMode, mode);
  }
}

// Cancel, an empty text or a value of 0 at any prompt ends the command with no word.
TEST(AskRunParametersTest, GivingUpAtAnyPromptIsSilent) {
  struct Case {
    std::string name;
    std::deque<std::string> prompts;
  };
  const std::vector<Case> cases = {
      {"Cancel at the start date", {""}},
      {"Cancel at the cutoff date", {"20050400", ""}},
      {"Cancel at the account", {"20050400", "20051031", ""}},
      {"zero at the account", {"20050400", "20051031", "0"}},
      {"letters at the account", {"20050400", "20051031", "abc"}},
      {"blanks at the account", {"20050400", "20051031", "  "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dialogue d;
    const std::size_t asked = c.prompts.size();
    // A single account is the kind of run that reaches all three prompts, so one mode covers
    // giving up at each.
    EXPECT_EQ(d.Run(RunMode::SingleAccount, c.prompts), DialogueResult::Stop);
    EXPECT_EQ(d.op.calls.size(), asked);  // the prompts and nothing else
    EXPECT_EQ(d.locals.accountNumber, 0);
  }
}

// What was stored before a stop stays; the next press assigns it again before use.
TEST(AskRunParametersTest, CancelAtTheCutoffKeepsTheNewStartDate) {
  Dialogue d;
  d.Run(RunMode::AllAccounts, {"20050400", "20051031"});
  d.op.calls.clear();
  EXPECT_EQ(d.Run(RunMode::AllAccounts, {"20060100", ""}), DialogueResult::Stop);
  EXPECT_EQ(d.state.startDate, 20060100);
  // The old cutoff survives beside the new start, so the stored pair is out of order: 20060100
  // lies after 20051032. Code that reads both after a Stop cannot rely on their order.
  EXPECT_EQ(d.state.cutoffDate, 20051032);
}

}  // namespace
}  // namespace quellat::ui
