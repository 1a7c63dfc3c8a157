/*
 * Plays the operator's part in a run without a screen. Messages, prompts, status texts, yields and
 * file tests go into one list, calls, in the order they arrive, while questions and prompts take
 * their answers from the front of two queues. Ask leaves its question in asking_ and goes on to
 * Message, which picks it up. The lookups at the end filter that list by kind and keep its order.
 */
#include "tests/support/ScriptedOperator.h"

#include <ostream>
#include <stdexcept>
#include <utility>

namespace quellat::recalc {

// Both overloads stand in the namespace of the types they print, where argument-dependent lookup
// finds them.
void PrintTo(const MessageStyle& style, std::ostream* out) { *out << "style " << StyleNumber(style); }

// A value outside the three enumerators falls out of the switch and is shown by its number.
void PrintTo(Answer answer, std::ostream* out) {
  switch (answer) {
    case Answer::Ok: *out << "OK"; return;
    case Answer::Yes: *out << "Yes"; return;
    case Answer::No: *out << "No"; return;
  }
  *out << "answer " << static_cast<int>(answer);
}

}  // namespace quellat::recalc

namespace quellat::testing {

using Kind = OperatorCall::Kind;

recalc::Answer ScriptedOperator::Message(const std::string& text, recalc::MessageStyle style,
                                         const std::optional<std::string>& title) {
  // Empties asking_ while reading it, so that a later message sent without Ask is not recorded as
  // this question.
  const std::optional<recalc::QuestionId> question = std::exchange(asking_, std::nullopt);
  // Recorded ahead of the checks below, so a test that catches their exception still finds the
  // message in calls.
  calls.push_back({Kind::Message, text, style, title, false, std::nullopt, question});
  if (style.buttons != recalc::Buttons::YesNo) return recalc::Answer::Ok;
  if (!question) throw std::logic_error("a yes/no message not asked as a question: " + text);
  if (questionAnswers.empty()) throw std::logic_error("no scripted answer for: " + text);
  recalc::Answer answer = questionAnswers.front();
  questionAnswers.pop_front();
  return answer;
}

recalc::Answer ScriptedOperator::Ask(recalc::QuestionId question, const std::string& text,
                                     recalc::MessageStyle style, const std::optional<std::string>& title) {
  asking_ = question;
  return Message(text, style, title);
}

std::string ScriptedOperator::Prompt(recalc::PromptId prompt, const std::string& text,
                                     const std::string& title, const std::string& defaultText) {
  // Checked before the recording: a prompt refused here leaves no entry in calls and uses up no
  // answer.
  if (!defaultText.empty()) throw std::logic_error("prompt opened with a default: " + title);
  calls.push_back({Kind::Prompt, text, {}, title, false, prompt, std::nullopt});
  if (promptAnswers.empty()) throw std::logic_error("no scripted answer for prompt: " + title);
  std::string answer = promptAnswers.front();
  promptAnswers.pop_front();
  return answer;
}

void ScriptedOperator::WriteStatus(const std::string& text, bool repaint) {
  calls.push_back({Kind::Status, text, {}, std::nullopt, repaint});
}

void ScriptedOperator::Yield() {
  calls.push_back({Kind::Yield, "", {}, std::nullopt, false});
  // The yield is recorded by now, so onYield finds it as the last call. An empty std::function
  // would throw when called, hence the test.
  if (onYield) onYield();
}

bool ScriptedOperator::FileExists(const std::string& name) {
  calls.push_back({Kind::FileTest, name, {}, std::nullopt, false});
  // Only the exact names in files count; the disk is not looked at.
  return files.count(name) > 0;
}

std::vector<OperatorCall> ScriptedOperator::Of(Kind kind) const {
  std::vector<OperatorCall> found;
  for (const OperatorCall& call : calls)
    if (call.kind == kind) found.push_back(call);
  return found;
}

std::vector<std::string> ScriptedOperator::Statuses() const {
  std::vector<std::string> texts;
  for (const OperatorCall& call : Of(Kind::Status)) texts.push_back(call.text);
  return texts;
}

std::vector<std::string> ScriptedOperator::PromptTitles() const {
  std::vector<std::string> titles;
  // Prompt stores a title and an identity with each entry it records, which is what lets this and
  // PromptIds dereference the optionals.
  for (const OperatorCall& call : Of(Kind::Prompt)) titles.push_back(*call.title);
  return titles;
}

std::vector<recalc::PromptId> ScriptedOperator::PromptIds() const {
  std::vector<recalc::PromptId> ids;
  for (const OperatorCall& call : Of(Kind::Prompt)) ids.push_back(*call.prompt);
  return ids;
}

std::size_t ScriptedOperator::YieldCount() const { return Of(Kind::Yield).size(); }

}  // namespace quellat::testing
