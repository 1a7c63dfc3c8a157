#pragma once

#include "ledger/StoreChoice.h"

#include <cstdint>
#include <optional>

namespace quellat::apps {

// --history: lists the runs of the journal in this folder on standard output.
int ShowHistory(const ledger::StoreChoice& choice);

// --undo [RUN]: takes back `run`, or the last run that changed anything and is not undone
// yet, and says what it returned and what it left.
// --undo [RUN]; stops after a whole batch once StopSignalReceived (the caller installs the
// signals), exit code 130.
int Undo(std::optional<std::int64_t> run, const ledger::StoreChoice& choice);

// --setup-server: makes or brings up to date the journal's tables on the server `choice`
// names and prints the grants that give `grantee` the rights a run needs.
// --forget-runs-before DATE (YYYYMMDD): drops older runs and says how many.
int ForgetRuns(const std::string& date, const ledger::StoreChoice& choice);

int SetUpServer(const ledger::StoreChoice& choice, const std::string& grantee);

}  // namespace quellat::apps
