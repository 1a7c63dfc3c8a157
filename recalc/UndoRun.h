#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ledger/Journal.h"
#include "ledger/LedgerStore.h"
#include "ledger/StoreChoice.h"
#include "recalc/BatchWriter.h"

namespace quellat::recalc {

// An undo that cannot start: no such run, nothing to undo, already undone.
class UndoRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct UndoResult {
  std::int64_t run = 0;      // the run taken back
  std::int64_t undoRun = 0;  // the undo's own run in the journal
  std::int64_t rowsRestored = 0;
  // Stopped on request after a whole batch: the run is partly taken back, and an undo of
  // it again takes back the rest.
  bool stopped = false;
  // Fields another program changed since the run wrote them, left as they are, one line
  // each: "daily.mdb armonthly 1234 20050500 BALFWD: archittotal holds 130, the run wrote 120".
  std::vector<std::string> leftAlone;
};

// Takes back `run`, or the last run not yet undone that changed anything (an undo among
// them: taking an undo back does the run again): every field the run wrote returns to its
// old value, stored type included, where it still holds what the run wrote; a field that
// holds its old value already (an undo stopped before) is left without a word. The undo is
// journaled like a run, in short checked writes; `stopWanted`, asked between the run's
// batches, stops it after a whole one. Refuses (UndoRefused) before writing anything when
// the files do not hold the run's rows: a journal of other files, or files restored from
// before the run. Throws StoreError from the store or journal.
// `batchesDone` tells how far an undo of `batches` journaled batches is, once before the
// first and after each. `afterStep` is for tests, as in a run.
using UndoBatches = std::function<void(std::int64_t run, std::int64_t batchesDone, std::int64_t batches)>;
UndoResult UndoRun(ledger::LedgerStore& store, ledger::Journal& journal, std::optional<std::int64_t> run,
                   const std::function<bool()>& stopWanted = {}, const UndoBatches& progress = {},
                   const BatchWriter::AfterStep& afterStep = {});

// The run an undo without a number takes back: the last run, recalculation or undo, not
// undone yet, that changed anything. None when there is no such run.
std::optional<ledger::RunRecord> LastRunToUndo(ledger::Journal& journal);

}  // namespace quellat::recalc
