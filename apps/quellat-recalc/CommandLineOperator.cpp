#include "apps/quellat-recalc/CommandLineOperator.h"

#include <filesystem>
#include <ostream>

#include "recalc/RunRecalculation.h"
#include "ui/dialogue/DialogueTexts.h"

namespace quellat::apps {

CommandLineOperator::CommandLineOperator(CommandLineAnswers answers, std::ostream& status,
                                         std::ostream& messages)
    : answers_(std::move(answers)), status_(status), messages_(messages) {}

int CommandLineOperator::Message(const std::string& text, int style,
                                 const std::optional<std::string>& title) {
  messages_ << title.value_or(std::string(recalc::kApplicationTitle)) << ": ";
  for (char c : text) messages_ << (c == '\n' ? std::string("\n    ") : std::string(1, c));
  messages_ << '\n';
  if ((style & 7) != recalc::style::kYesNo) return recalc::kAnswerOk;
  const bool yes = title == std::string(ui::kVerifyTitle)                ? answers_.keepStartDay
                   : title == std::string(recalc::kNoTransactionsTitle) ? answers_.zeroIfEmpty
                                                                        : false;
  messages_ << "    -> " << (yes ? "Yes" : "No") << '\n';
  return yes ? recalc::kAnswerYes : recalc::kAnswerNo;
}

std::string CommandLineOperator::Prompt(const std::string&, const std::string& title,
                                        const std::string&) {
  if (title == ui::kStartPromptTitle) return answers_.start;
  if (title == ui::kCutoffPromptTitle) return answers_.cutoff;
  if (title == ui::kAccountPromptTitle) return answers_.account;
  return "";
}

void CommandLineOperator::WriteStatus(const std::string& text, bool) { status_ << text << '\n'; }

bool CommandLineOperator::FileExists(const std::string& name) {
  std::error_code error;
  return std::filesystem::is_regular_file(name, error);
}

}  // namespace quellat::apps
