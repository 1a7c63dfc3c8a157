/*
 * Answers the dialogue of a recalculation from the flags, so that a run needs nobody at the
 * keyboard. Prompts and questions look up CommandLineAnswers and throw Unanswered where it has
 * nothing to give. Messages and the progress line share one stream, so the progress line is
 * cleared before other text and redrawn after it. A failed status write is remembered in
 * statusFailed_, which StopRequested reports when the run next asks.
 */
#include "apps/quellat-recalc/CommandLineOperator.h"

#include <filesystem>
#include <ostream>

#include "apps/quellat-recalc/Diagnostic.h"
#include "apps/quellat-recalc/TerminalTexts.h"
#include "recalc/RunSummary.h"

namespace quellat::apps {

// progress_ reads display_, not the parameter, which has been moved from by then. That works
// because display_ is declared before progress_ in the class.
CommandLineOperator::CommandLineOperator(CommandLineAnswers answers, std::ostream& status,
                                         std::ostream& messages, CommandLineDisplay display)
    : answers_(std::move(answers)),
      status_(status),
      messages_(messages),
      display_(std::move(display)),
      progress_(messages, display_.progressLine) {}

namespace {

// A question is named by its title, or by its first line when it has none.
Unanswered UnansweredQuestion(const std::string& text, const std::optional<std::string>& title) {
  // Without a line break find() gives npos, and substr then takes the whole text.
  return Unanswered("no flag answers the question \"" + title.value_or(text.substr(0, text.find('\n'))) +
                    "\"");
}

}  // namespace

void CommandLineOperator::Show(const std::string& text) {
  progress_.Clear();
  WriteDiagnostic(messages_, text);
  progress_.Redraw();
}

recalc::Answer CommandLineOperator::Message(const std::string& text, recalc::MessageStyle style,
                                            const std::optional<std::string>& title) {
  // A yes-or-no message carries no QuestionId, so no flag can be matched to it.
  if (style.buttons == recalc::Buttons::YesNo) throw UnansweredQuestion(text, title);
  // A terminal has no title bar: the window's titles ("Oops...", "QUELLAT6") are left out.
  Show(TerminalMessage(text, answers_).value_or(text));
  return recalc::Answer::Ok;
}

recalc::Answer CommandLineOperator::Ask(recalc::QuestionId question, const std::string& text,
                                        recalc::MessageStyle, const std::optional<std::string>& title) {
  bool yes = false;
  // Throws before anything is shown. For the first two, a flag not given counts as No.
  switch (question) {
    case recalc::QuestionId::KeepStartDay: yes = answers_.keepStartDay; break;
    case recalc::QuestionId::ZeroAccountWithoutEntries: yes = answers_.zeroIfEmpty; break;
    case recalc::QuestionId::UndoRun:
    case recalc::QuestionId::StopRun: throw UnansweredQuestion(text, title);
  }
  Show(TerminalAnswer(question, yes, answers_));
  return yes ? recalc::Answer::Yes : recalc::Answer::No;
}

std::string CommandLineOperator::Prompt(recalc::PromptId prompt, const std::string&, const std::string& title,
                                        const std::string&) {
  std::string answer;
  switch (prompt) {
    case recalc::PromptId::StartDate: answer = answers_.start; break;
    case recalc::PromptId::CutoffDate: answer = answers_.cutoff; break;
    case recalc::PromptId::AccountNumber: answer = answers_.account; break;
  }
  // The dialogue's default text is ignored: a value the user did not give is not assumed.
  if (answer.empty()) throw Unanswered("no flag answers the prompt \"" + title + "\"");
  return answer;
}

void CommandLineOperator::WriteStatus(const std::string& text, bool) {
  // Dropped before the stream is touched, so a quiet run notices a broken output only at a line it
  // does write, such as "Done.".
  if (display_.quiet && text.starts_with("# ")) return;
  if (display_.statusOnTerminal) progress_.Clear();
  // Flushed line by line: a failure shows at the member it concerns, and a reader of a
  // pipe sees each member as it is done.
  status_ << text << '\n' << std::flush;
  // Stays set for good; nothing resets it.
  if (!status_) statusFailed_ = true;
  if (display_.statusOnTerminal) progress_.Redraw();
}

bool CommandLineOperator::FileExists(const std::string& name) {
  std::error_code error;
  // With the error code the call does not throw: a path that cannot be examined counts as absent,
  // as does a directory.
  return std::filesystem::is_regular_file(name, error);
}

bool CommandLineOperator::StopRequested() const {
  // stopWanted may be empty, and calling an empty std::function throws, so it is tested first.
  return statusFailed_ || (display_.stopWanted && display_.stopWanted());
}

void CommandLineOperator::ShowProgress(const recalc::RunProgress& progress) {
  progress_.Show((display_.preview ? "Preview: " : "") + recalc::ProgressText(progress));
}

void CommandLineOperator::ShowLockWait(std::string_view fileName) {
  progress_.Show(recalc::LockWaitText(fileName));
}

}  // namespace quellat::apps
