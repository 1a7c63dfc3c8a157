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

// What a sample of journaled rows holds in the files now.
struct RowEvidence {
  std::int64_t rows = 0;     // rows looked at
  std::int64_t atNew = 0;    // every field the run wrote holds what it wrote
  std::int64_t atOld = 0;    // every such field holds what the run found
  std::int64_t neither = 0;  // gone, another key, or values of neither kind

  // Enough rows looked at for a verdict, and most of them of neither kind.
  bool Foreign() const;
  // Enough rows, and most hold what the run found: the files are from before the run.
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
