/*
 * Supplies fixed row changes and a run record for journal tests, and runs code in a forked child
 * so that a test can end it midway.
 */
#include "tests/support/JournalSamples.h"

#include <sys/wait.h>
#include <unistd.h>

namespace quellat::testing {

using ledger::BillingFile;

ledger::RowChange MasterChange(std::int64_t row) {
  // The last text needs its explicit length of 3, or it would stop at the zero byte.
  return {BillingFile::Master,
          {I(row)},
          {R(1001.0)},
          {I(11), R(12.5), T("13"), N, I(0), R(-0.0), I(17)},
          {I(130), I(0), R(130.25), I(0), N, I(0), T(std::string("0\0b", 3))}};
}

ledger::RowChange DailyChange(std::int64_t row, std::string architnum) {
  return {BillingFile::Daily,
          {I(row)},
          {R(1001.0), I(20050400), T(std::move(architnum))},
          {R(100), R(100), I(0), I(0), I(1), N, I(0), T("")},
          {R(120.5), I(120), I(0), I(0), I(1), N, I(0), T("")}};
}

ledger::RunRecord RunOf(std::string kind) {
  ledger::RunRecord run;
  run.pid = 4242;
  run.kind = std::move(kind);
  run.startDate = 20050400;
  run.cutoffDate = 38500.5;
  run.outcome = "running";
  return run;
}

// Code 2 means `body` threw and 1 that it returned, so `body` should end with another code. _exit
// skips the exit handlers and static destructors inherited from the parent.
int ExitCodeOfChild(const std::function<void()>& body) {
  const pid_t child = fork();
  if (child == -1) return -1;
  if (child == 0) {
    try {
      body();
    } catch (...) {
      _exit(2);
    }
    _exit(1);  // it ended before the moment
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace quellat::testing
