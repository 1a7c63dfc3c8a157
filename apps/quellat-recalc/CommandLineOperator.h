#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "recalc/Operator.h"

namespace quellat::apps {

// The answers a command-line run gives to the dialogue, taken from its flags.
struct CommandLineAnswers {
  std::string start;
  std::string cutoff;
  std::string account;    // empty: the account prompt is given up
  bool keepStartDay = false;  // Yes to the Verify question; No, the default, without it
  bool zeroIfEmpty = false;   // Yes to the no-transactions question
};

// The operator of a command-line run: prompts are answered from the flags, messages go
// to standard error with their title, each status write is a line on standard output.
class CommandLineOperator : public recalc::Operator {
 public:
  CommandLineOperator(CommandLineAnswers answers, std::ostream& status, std::ostream& messages);

  int Message(const std::string& text, int style,
              const std::optional<std::string>& title) override;
  std::string Prompt(const std::string& text, const std::string& title,
                     const std::string& defaultText) override;
  void WriteStatus(const std::string& text, bool repaint) override;
  void Yield() override {}  // nothing waits on a command line
  bool FileExists(const std::string& name) override;

 private:
  CommandLineAnswers answers_;
  std::ostream& status_;
  std::ostream& messages_;
};

}  // namespace quellat::apps
