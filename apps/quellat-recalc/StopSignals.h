#pragma once

namespace quellat::apps {

// From here on, the first SIGINT or SIGTERM asks the run to stop after the member in
// progress (StopSignalReceived turns true); a second one ends the program at once by the
// signal's default action, which the journal mends at the next start. SIGPIPE is ignored
// from here on too, so that output to a closed pipe fails as a write the program sees
// instead of killing it between two writes.
void InstallStopSignals();

// True once a stop signal has come. Safe to call at any time.
bool StopSignalReceived();

}  // namespace quellat::apps
