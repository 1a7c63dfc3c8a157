#pragma once

namespace quellat::apps {

// quellat-recalc's exit codes, as its --help and the README list them.
enum ExitCode {
  kDone = 0,
  kRefused = 1,          // refused by the window's checks, or given up; nothing to undo
  kUsage = 2,            // a flag or its value refused; nothing was opened
  kDatabaseFailure = 3,  // the store failed; every member is stored whole or untouched
  kUndoLeftFields = 4,   // --undo left fields another program changed since the run
  kOutputFailed = 5,     // standard output or a report could not be written
  kNotFinished = 6,      // members another program changed during the run were left: run again
  kStopped = 130,        // stopped by SIGINT or SIGTERM after a whole member
};

}  // namespace quellat::apps
