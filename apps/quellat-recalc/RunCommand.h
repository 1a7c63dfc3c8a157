#pragma once

#include "ledger/StoreChoice.h"

#include "apps/quellat-recalc/CommandLine.h"

namespace quellat::apps {

// The recalculation or preview that `line` asks for, in the working directory: the
// window's start-up checks, its dialogue answered from the flags, the run, the reports,
// and the summary on standard error. Returns the exit code. Throws ledger::StoreError when
// the store fails before the run.
int RunFromCommandLine(const CommandLine& line, const ledger::StoreChoice& choice);

}  // namespace quellat::apps
