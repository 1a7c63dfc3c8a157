#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ledger/Journal.h"
#include "ledger/LedgerStore.h"

namespace quellat::recalc {

// What mending one interrupted run did.
struct MendedRun {
  std::int64_t run = 0;
  std::string started;
  std::int64_t membersKept = 0;        // stored whole on both files: kept
  std::int64_t membersTakenBack = 0;   // stored on one file only: returned to their old values
  std::optional<std::int64_t> undoes;  // the run it took back, when it was an undo
};

// Finishes every batch that was journaled and never marked applied, member by member, so
// that each member is whole on both files: a member whose rows all hold the new values is
// kept, one whose rows all hold the old values is left, and one stored on one file only is
// taken back to its old values (a field another program has changed since stays as it
// is). The caller holds the backend's run lock: no batch it finds belongs to a live run.
std::vector<MendedRun> MendInterruptedRuns(ledger::LedgerStore& store, ledger::Journal& journal);

// Runs recorded as going on whose program has ended with nothing pending (killed between
// batches) are marked interrupted. The caller holds the run lock.
void MarkEndedRunsInterrupted(ledger::Journal& journal);

// What the operator is told about mended runs; empty when there were none.
std::string MendedRunsText(const std::vector<MendedRun>& mended);

// The last run the journal records as going on: while another Quellat holds the run lock,
// the run it is at, if it is one (it may be an undo, or mending).
std::optional<ledger::RunRecord> RunGoingOn(ledger::Journal& journal);

// The row a journaled change wrote, as it is now; none when it is gone or no longer holds
// the change's key.
std::optional<ledger::LedgerStore::StoredRow> RowNow(ledger::LedgerStore& store,
                                                     const ledger::RowChange& change);

// Fills the journal's record of a run starting now: user, host and process.
ledger::RunRecord NewRunRecord(std::string kind);

}  // namespace quellat::recalc
