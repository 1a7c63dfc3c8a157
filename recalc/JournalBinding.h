#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ledger/Journal.h"
#include "ledger/LedgerStore.h"

// Whether a journal belongs to the billing files beside it. Quellat writes nothing into the
// billing files, and their content and a share's path both change, so the binding is told
// by evidence: the rows a run journaled, looked up by identity and key in the files, should
// hold the values it wrote, or (for a batch never applied) the values it found.
namespace quellat::recalc {

// What a sample of journaled rows holds in the files now. The ledger's rows are the
// evidence of values: the billing system changes a member's balances all the time, a past
// month's balance forward entry hardly ever.
struct RowEvidence {
  std::int64_t rows = 0;     // rows looked at
  std::int64_t missing = 0;  // gone, or holding another key
  std::int64_t atOld = 0;    // every field the run wrote holds what it found
  std::int64_t ledgerRows = 0;
  std::int64_t ledgerAtOld = 0;
  std::int64_t ledgerNeither = 0;  // values of neither kind

  // Enough rows looked at, and most of them gone or of another key; or, unless `values`
  // is false (a later run may have rewritten them), most ledger rows of neither value.
  bool Foreign(bool values = true) const;
  // Enough rows, and most hold what the run found (its ledger rows, when it has enough):
  // the files are from before the run.
  bool FromBeforeTheRun() const;
};

// Looks up at most a few hundred of `changes`, spread evenly over them, in `store`.
RowEvidence LookAtRows(ledger::LedgerStore& store, const std::vector<ledger::JournaledChange>& changes);

// The same over the batches `batches` of `journal` (a run's applied batches): a few
// batches spread over them, a few rows of each.
RowEvidence LookAtBatches(ledger::LedgerStore& store, ledger::Journal& journal,
                          const std::vector<std::int64_t>& batches);

// What the operator is told when the journal's rows of `run` are not in the files.
std::string ForeignJournalText(std::int64_t run, const RowEvidence& evidence);
std::string FilesFromBeforeRunText(std::int64_t run, const RowEvidence& evidence);

}  // namespace quellat::recalc
