#pragma once

#include "recalc/Operator.h"
#include "recalc/RunState.h"

namespace quellat::ui {

enum class DialogueResult { GoOn, Stop };

// The parameter dialogue of the Go command: refuses runMode None, then asks for and
// checks what the kind of run prompts for (RunKind::prompts): the start date, the cutoff
// date (whose day becomes 32) and, for a single account, the account number. On GoOn,
// state.startDate, state.cutoffDate and (single account) locals.accountNumber hold the
// accepted values. Stop follows one message for a refused value (a start date beyond 32
// bits among them) and none when the operator gave up. Opens no database and leaves the
// status box alone.
DialogueResult AskRunParameters(recalc::WindowState& state, recalc::GoLocals& locals, recalc::Operator& op);

}  // namespace quellat::ui
