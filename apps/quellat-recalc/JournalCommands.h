#pragma once

#include "ledger/StoreChoice.h"

#include <string>

#include "apps/quellat-recalc/CommandLine.h"

namespace quellat::apps {

// --history: lists the runs of the journal in this folder on standard output, as a table
// or with --json as JSON.
int ShowHistory(const CommandLine& line, const ledger::StoreChoice& choice);

// --undo [RUN]: takes back the run the line names, or the last run that changed anything
// and is not undone yet, showing how far it is on a terminal, and says what it returned
// and what it left (with --json as JSON); its line goes to syslog and --log. Stops after a
// whole batch once StopSignalReceived (the caller installs the signals), exit code 130.
int Undo(const CommandLine& line, const ledger::StoreChoice& choice);

// --setup-server: makes or brings up to date the journal's tables on the server `choice`
// names and prints the grants that give `grantee` the rights a run needs.
// --forget-runs-before DATE (YYYYMMDD): drops older runs and says how many.
int ForgetRuns(const std::string& date, const ledger::StoreChoice& choice);

int SetUpServer(const ledger::StoreChoice& choice, const std::string& grantee);

}  // namespace quellat::apps
