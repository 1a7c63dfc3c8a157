#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>

#include "apps/quellat-recalc/ProgressLine.h"
#include "recalc/Operator.h"

namespace quellat::apps {

// The answers a command-line run gives to the dialogue, taken from its flags. An empty
// text is a prompt no flag answers.
struct CommandLineAnswers {
  std::string start;
  std::string cutoff;
  std::string account;
  bool keepStartDay = false;  // Yes to the Verify question; No, the default, without it
  bool zeroIfEmpty = false;   // Yes to the no-transactions question
};

// A prompt or question that no flag answers: the program cannot go on as the operator
// meant, and says which one it was.
class Unanswered : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How the operator of a command-line run shows what it is told.
struct CommandLineDisplay {
  bool quiet = false;             // no "# N" status lines; "Done." stays
  bool progressLine = false;      // messages go to a terminal: show progress on one line there
  bool statusOnTerminal = false;  // status lines go to that same terminal
  bool preview = false;           // the progress line says it is a preview's
  // Further reasons to stop the run after the member in progress (a stop signal, a
  // report that cannot be written); none when empty.
  std::function<bool()> stopWanted;
};

// The operator of a command-line run: prompts and questions are answered from the flags,
// messages go to standard error as the program's own lines, in the terminal's words where
// the window's do not fit (TerminalTexts.h) and without the window's titles, each status
// write is a line on standard output. A status line that cannot be written asks the run to
// stop. A prompt or question the flags do not answer throws Unanswered.
class CommandLineOperator : public recalc::Operator {
 public:
  CommandLineOperator(CommandLineAnswers answers, std::ostream& status, std::ostream& messages,
                      CommandLineDisplay display = {});

  recalc::Answer Message(const std::string& text, recalc::MessageStyle style,
                         const std::optional<std::string>& title) override;
  recalc::Answer Ask(recalc::QuestionId question, const std::string& text, recalc::MessageStyle style,
                     const std::optional<std::string>& title) override;
  std::string Prompt(recalc::PromptId prompt, const std::string& text, const std::string& title,
                     const std::string& defaultText) override;
  void WriteStatus(const std::string& text, bool repaint) override;
  void Yield() override {}  // nothing waits on a command line
  bool FileExists(const std::string& name) override;
  bool StopRequested() const override;
  void ShowProgress(const recalc::RunProgress& progress) override;
  void ShowLockWait(std::string_view fileName) override;

  // True once a status line could not be written (a full disk, a closed pipe).
  bool StatusFailed() const { return statusFailed_; }
  // Erases the progress line, before the program's closing lines.
  void EndProgress() { progress_.End(); }
  // Shows `text` on the progress line: how far work other than a run is (an undo).
  void ShowProgressText(std::string text) { progress_.Show(std::move(text)); }

 private:
  void Show(const std::string& text);

  CommandLineAnswers answers_;
  std::ostream& status_;
  std::ostream& messages_;
  CommandLineDisplay display_;
  ProgressLine progress_;
  bool statusFailed_ = false;
};

}  // namespace quellat::apps
