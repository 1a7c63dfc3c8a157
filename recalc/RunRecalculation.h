#pragma once

#include <chrono>
#include <string_view>

#include "recalc/Operator.h"
#include "recalc/RunState.h"

namespace quellat::recalc {

// The title of the question whether to zero an account without entries.
inline constexpr std::string_view kNoTransactionsTitle = "Info...";

enum class RunOutcome {
  Done,            // every chosen member processed; the status box shows "Done."
  AccountMissing,  // single-account run: the account is not in ar
  Stopped,         // the operator asked to end the program; the run stopped between members
};

struct RunOptions {
  // Members are committed together until this much time has passed since the group's
  // first; zero commits each member on its own. A group ends only between members.
  // A commit writes every page the group changed once more; neighbouring members share
  // their pages, so committing every 50 ms instead of every member spares most of that,
  // while another program still sees each member done within a blink.
  std::chrono::milliseconds commitInterval{50};
};

// The run: opens both files, selects the members of state.runMode, walks and resets each
// one, and closes with FinishRun. Requires the parameters that AskRunParameters accepted
// (state.startDate, state.cutoffDate, and locals.accountNumber for a single account).
// Each member's writes on both files are stored together, so after any failure every
// member is either recalculated or untouched. On a StoreError the closing steps run, the
// database handles are emptied, and the error is thrown on to the caller.
RunOutcome RunRecalculation(WindowState& state, GoLocals& locals, Operator& op,
                            const RunOptions& options = {});

// Writes locals.runningTotal into balfwd and bal130 of the ar row on which
// state.memberSet stands, and zero into the five other balance fields.
void ResetMemberBalances(WindowState& state, GoLocals& locals, Operator& op);

// The closing steps: closes and empties the four handles and writes "Done.".
void FinishRun(WindowState& state, Operator& op);

}  // namespace quellat::recalc
