#pragma once

#include "ledger/StoreChoice.h"

#include <string>

#include "apps/quellat-recalc/CommandLine.h"
#include "recalc/RunSummary.h"
#include "ui/dialogue/GoCommand.h"

namespace quellat::apps {

// The recalculation or preview that `line` asks for, in the working directory: the
// window's start-up checks, its dialogue answered from the flags, the run, the reports,
// and the summary on standard error. Returns the exit code. Throws ledger::StoreError when
// the store fails before the run.
int RunFromCommandLine(const CommandLine& line, const ledger::StoreChoice& choice);

// The exit code of a run that has ended (ExitCodes.h): stopped, the account missing, not
// finished because members were left for another program's change, or done.
int RunExitCode(ui::GoOutcome outcome, const recalc::RunSummary& summary);

// After a database error 14: when a billing file is missing in the working folder, the
// lines that say where to run or what -C to give, beginning with a line end; else empty.
std::string MissingFilesHint(const ledger::StoreChoice& choice);

}  // namespace quellat::apps
