#include "apps/quellat-recalc/CommandLineOperator.h"

#include <filesystem>
#include <ostream>

#include "apps/quellat-recalc/Diagnostic.h"
#include "recalc/RunRecalculation.h"
#include "ui/dialogue/DialogueTexts.h"

namespace quellat::apps {

CommandLineOperator::CommandLineOperator(CommandLineAnswers answers, std::ostream& status,
                                         std::ostream& messages, CommandLineDisplay display)
    : answers_(std::move(answers)),
      status_(status),
      messages_(messages),
      display_(std::move(display)),
      progress_(messages, display_.progressLine) {}

recalc::Answer CommandLineOperator::Message(const std::string& text, recalc::MessageStyle style,
                                            const std::optional<std::string>& title) {
  std::string shown = title.value_or(std::string(recalc::kApplicationTitle)) + ": " + text;
  recalc::Answer answer = recalc::Answer::Ok;
  if (style.buttons == recalc::Buttons::YesNo) {
    const bool yes = title == std::string(ui::kVerifyTitle)               ? answers_.keepStartDay
                     : title == std::string(recalc::kNoTransactionsTitle) ? answers_.zeroIfEmpty
                                                                          : false;
    shown += std::string("\n-> ") + (yes ? "Yes" : "No");
    answer = yes ? recalc::Answer::Yes : recalc::Answer::No;
  }
  progress_.Clear();
  WriteDiagnostic(messages_, shown);
  progress_.Redraw();
  return answer;
}

std::string CommandLineOperator::Prompt(const std::string&, const std::string& title, const std::string&) {
  if (title == ui::kStartPromptTitle) return answers_.start;
  if (title == ui::kCutoffPromptTitle) return answers_.cutoff;
  if (title == ui::kAccountPromptTitle) return answers_.account;
  return "";
}

void CommandLineOperator::WriteStatus(const std::string& text, bool) {
  if (display_.quiet && text.starts_with("# ")) return;
  if (display_.statusOnTerminal) progress_.Clear();
  // Flushed line by line: a failure shows at the member it concerns, and a reader of a
  // pipe sees each member as it is done.
  status_ << text << '\n' << std::flush;
  if (!status_) statusFailed_ = true;
  if (display_.statusOnTerminal) progress_.Redraw();
}

bool CommandLineOperator::FileExists(const std::string& name) {
  std::error_code error;
  return std::filesystem::is_regular_file(name, error);
}

bool CommandLineOperator::StopRequested() const {
  return statusFailed_ || (display_.stopWanted && display_.stopWanted());
}

void CommandLineOperator::ShowProgress(const recalc::RunProgress& progress) {
  progress_.Show(recalc::ProgressText(progress));
}

void CommandLineOperator::ShowLockWait(std::string_view fileName) {
  progress_.Show(recalc::LockWaitText(fileName));
}

}  // namespace quellat::apps
