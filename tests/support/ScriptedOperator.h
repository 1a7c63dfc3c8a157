#pragma once

#include <deque>
#include <functional>
#include <iosfwd>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "recalc/Operator.h"

namespace quellat::recalc {

// How a failing check shows a style and an answer: "style 276", "Yes".
void PrintTo(const MessageStyle& style, std::ostream* out);
void PrintTo(Answer answer, std::ostream* out);

}  // namespace quellat::recalc

namespace quellat::testing {

// One call the system made to the operator.
struct OperatorCall {
  enum class Kind { Message, Prompt, Status, Yield, FileTest };
  Kind kind;
  std::string text;                                           // message, prompt or status text; file name
  recalc::MessageStyle style = {};                            // Message
  std::optional<std::string> title = std::nullopt;            // Message (none: no title), Prompt
  bool repaint = false;                                       // Status
  std::optional<recalc::PromptId> prompt = std::nullopt;      // Prompt
  std::optional<recalc::QuestionId> question = std::nullopt;  // a yes/no Message, asked through Ask
  bool operator==(const OperatorCall&) const = default;
};

// An operator that answers from a script and records every call. Prompts take the
// next of promptAnswers; questions the next of questionAnswers (recorded as messages,
// with their identity); OK-only messages answer OK. Running out of answers throws
// std::logic_error, so a test that expects fewer prompts than the system asks fails, and
// so does a yes/no message that is not asked as a question.
class ScriptedOperator : public recalc::Operator {
 public:
  std::deque<std::string> promptAnswers;
  std::deque<recalc::Answer> questionAnswers;
  std::set<std::string> files;    // names for which FileExists is true
  std::function<void()> onYield;  // runs inside every Yield
  bool stopRequested = false;
  std::vector<OperatorCall> calls;

  recalc::Answer Message(const std::string& text, recalc::MessageStyle style,
                         const std::optional<std::string>& title) override;
  // Goes through Message, so that a test's own Message sees the question as well.
  recalc::Answer Ask(recalc::QuestionId question, const std::string& text, recalc::MessageStyle style,
                     const std::optional<std::string>& title) override;
  std::string Prompt(recalc::PromptId prompt, const std::string& text, const std::string& title,
                     const std::string& defaultText) override;
  void WriteStatus(const std::string& text, bool repaint) override;
  void Yield() override;
  bool FileExists(const std::string& name) override;
  bool StopRequested() const override { return stopRequested; }
  void ShowProgress(const recalc::RunProgress& shown) override { progress.push_back(shown); }
  void ShowLockWait(std::string_view fileName) override { lockWaits.emplace_back(fileName); }

  std::vector<recalc::RunProgress> progress;
  std::vector<std::string> lockWaits;

  std::vector<OperatorCall> Of(OperatorCall::Kind kind) const;
  std::vector<std::string> Statuses() const;
  std::vector<std::string> PromptTitles() const;
  std::vector<recalc::PromptId> PromptIds() const;
  std::size_t YieldCount() const;

 private:
  std::optional<recalc::QuestionId> asking_;  // the question Ask hands to Message
};

}  // namespace quellat::testing
