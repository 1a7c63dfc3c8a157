#pragma once

#include <optional>
#include <string>

#include "apps/quellat-recalc/CommandLineOperator.h"
#include "recalc/Operator.h"

namespace quellat::apps {

// The command line's own wording of what the window says in a box, where the window's
// words do not fit a terminal: the flags and dates concerned named, the window's titles,
// buttons and "Quellat will now close." left out. `answers` are the flags the run was
// given. None when the text reads on a terminal as it is.
std::optional<std::string> TerminalMessage(const std::string& text, const CommandLineAnswers& answers);

// What the command line says of a question it answered from the flags.
std::string TerminalAnswer(recalc::QuestionId question, bool yes, const CommandLineAnswers& answers);

}  // namespace quellat::apps
