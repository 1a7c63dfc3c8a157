#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ledger/Backend.h"
#include "ledger/StoreError.h"
#include "recalc/BatchWriter.h"
#include "recalc/ChangeReport.h"
#include "recalc/MemberPlan.h"
#include "recalc/Operator.h"
#include "recalc/RunState.h"
#include "recalc/RunSummary.h"

namespace quellat::recalc {

// The title of the question whether to zero an account without entries.
inline constexpr std::string_view kNoTransactionsTitle = "Info...";

enum class RunOutcome {
  Done,            // every chosen member processed; the status box shows "Done."
  AccountMissing,  // single-account run: the account is not in ar
  Stopped,         // the operator asked to end the program; the run stopped between members
  Refused,         // another Quellat is running in this folder; nothing was opened for writing
};

struct RunOptions {
  // Where the billing tables and the journal are; a front end sets it from the program's
  // StoreChoice. A run without it fails at once.
  ledger::BackendOpener openBackend;
  WritePacing pacing;
  // Readers that work members out ahead of the writes, each on connections of its own
  // (PlanAhead); 0 works each member out on the run's own store as it comes.
  int readers = 3;
  BatchWriter::AfterStep afterStep;  // tests: a chance to stop the program at a write's step
  // Works out every member as a run does and writes nothing: no file is changed, no
  // journal is opened, no interrupted run is mended.
  bool preview = false;
  // Told of every member processed; not owned. With listRewrites it gets each member's
  // rewritten entries as well.
  ChangeListener* listener = nullptr;
  bool listRewrites = false;
  // Runs older than this many days are dropped from the journal after the run; 0 keeps all.
  int journalKeepDays = 0;
};

struct RunReport {
  RunOutcome outcome = RunOutcome::Done;
  std::int64_t run = 0;  // the journal's id of the run; 0 when none was recorded
  std::int64_t membersStored = 0;
  std::vector<std::string> changedElsewhere;  // account numbers, left for a re-run
  std::vector<std::string> notANumber;        // acctnumber texts that are no finite number
  bool ledgerIndexMissing = false;
  // Accounts with ledger entries in the range that no ar row holds; counted once per run.
  std::int64_t accountsWithoutMember = 0;
  // What dropping old runs from the journal came to, when it failed: the run itself stands.
  std::string journalTrouble;
  RunSummary summary;
};

// A run that failed: the store's error, and what was stored before it.
class RunFailure : public std::runtime_error {
 public:
  RunFailure(ledger::StoreError error, std::int64_t membersStored, std::optional<std::string> firstUnstored);
  const ledger::StoreError& Error() const { return error_; }
  std::int64_t MembersStored() const { return membersStored_; }
  // The first member not stored; every member after it is untouched as well.
  const std::optional<std::string>& FirstUnstored() const { return firstUnstored_; }

 private:
  ledger::StoreError error_;
  std::int64_t membersStored_;
  std::optional<std::string> firstUnstored_;
};

// The run: opens both files and the journal, mends an interrupted earlier run, selects
// the members of parameters.runMode, works out each one and stores the results in short
// checked writes, and closes with FinishRun. The status box names each member as it is
// worked out. Members another program changed meanwhile are left and named at the end.
// Throws RunFailure after the closing steps when the store fails: every member is then
// either stored whole or untouched.
RunReport RunRecalculation(const RunParameters& parameters, WindowState& state, GoLocals& locals,
                           Operator& op, const RunOptions& options = {});

// What the status box says when a run has ended: "Done." once every chosen member is
// processed, "Stopped." when the operator stopped it before.
inline constexpr std::string_view kDoneStatus = "Done.";
inline constexpr std::string_view kStoppedStatus = "Stopped.";

// The closing steps: closes and empties the store and the journal and writes `status`.
void FinishRun(WindowState& state, Operator& op, std::string_view status = kDoneStatus);

// What a run noticed about the data, a line each: members another program changed during
// it, ledger accounts no member has, member rows skipped, the missing ledger index. Empty
// when there is none. The journal keeps it with the run; each front end shows it beside
// the summary (the command line on standard error), never as a message of its own.
std::string RunNoticeText(const RunReport& report);

}  // namespace quellat::recalc
