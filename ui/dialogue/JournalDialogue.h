#pragma once

#include "ledger/StoreChoice.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ledger/Journal.h"
#include "recalc/ChangeReport.h"
#include "recalc/JournalMending.h"
#include "recalc/RunSummary.h"
#include "recalc/UndoRun.h"

namespace quellat::ui {

// The journal as the operator looks at it and takes a run back: the one way the window and
// the command line do it, free of Qt. Everything works on the store `choice` names (by
// default the files of the working directory), and nothing creates a journal file when it
// is not there. Where a terminal words a result otherwise than a message box, the front
// end words it from what these give.

// The runs the journal holds as HistoryText's table, or a line saying there is no journal.
// Mends nothing: a run of this program may be going on. Throws StoreError.
std::string HistoryOrAbsenceText(const ledger::StoreChoice& choice = {});

// The run an undo takes back when it is given none: the last recalculation not undone yet
// that changed anything. None when there is no journal or no such run. Throws StoreError.
std::optional<ledger::RunRecord> RunToUndo(const ledger::StoreChoice& choice = {});

// The journal's runs, oldest first; none when there is no journal. Mends nothing. Throws
// StoreError.
std::optional<std::vector<ledger::RunRecord>> JournalRuns(const ledger::StoreChoice& choice = {});

// What `run` did to each member, as the journal kept it with the run, in the order the
// members were settled: the same lines as the change report of the run when it was made.
// Throws StoreError.
std::vector<recalc::MemberChanges> RunChanges(std::int64_t run, const ledger::StoreChoice& choice = {});

// Why there is nothing to undo, when RunToUndo found no run.
std::string NothingToUndoText(const ledger::StoreChoice& choice = {});

// The Yes/No question naming `run`: what it recalculated, when and by whom.
std::string UndoQuestionText(const ledger::RunRecord& run);
// The Yes/No question before `undo`, an undo run, is taken back in its turn: the run it
// undid is done again. `undone` is that run, when the journal still holds it.
std::string RedoQuestionText(const ledger::RunRecord& undo, const std::optional<ledger::RunRecord>& undone);

struct TakenBack {
  std::vector<recalc::MendedRun> mended;  // interrupted runs mended first
  recalc::UndoResult undo;
};

// How far an undo is: the journal's batches of the run taken back so far, of all of them.
struct UndoProgress {
  std::int64_t run = 0;  // the run taken back
  std::int64_t batchesDone = 0;
  std::int64_t batches = 0;
  std::chrono::milliseconds elapsed{0};
  std::optional<std::chrono::seconds> timeLeft;  // none before the first batch is done
};
// Told on the undo's thread, at most a few times a second and once at the end.
using UndoProgressHandler = std::function<void(const UndoProgress&)>;

// "Run 7: 12 of 40 batches taken back, about 1 min left".
std::string UndoProgressText(const UndoProgress& progress, const recalc::NumberForm& form = {});

// Takes `run` back, or without one the run RunToUndo names: refuses when there is no
// journal or while another Quellat runs in this folder, mends interrupted runs first (so
// that the run's last batch is whole on both files), then undoes it and closes the files.
// The run of an undo is done again: its undo is the redo. `progress`, when given, is told
// how far the undo is; `stopWanted`, asked between batches, stops it after a whole one.
// Holds no lock when it returns or throws. Throws UndoRefused, whose text is the
// operator's, and StoreError.
TakenBack TakeBackRun(std::optional<std::int64_t> run, const ledger::StoreChoice& choice = {},
                      const UndoProgressHandler& progress = {}, const std::function<bool()>& stopWanted = {});

// Drops the runs that started before `date` (YYYYMMDD) from the journal and compacts it,
// under the run lock; gives how many went. Throws UndoRefused when there is no journal or
// another Quellat is at work, and StoreError.
std::int64_t ForgetRunsBefore(const std::string& date, const ledger::StoreChoice& choice = {});

// What a message box tells after the undo: the runs mended first, the rows restored, and
// the fields left because another program changed them since the run, the first few by
// name; counts in `form`.
std::string TakenBackText(const TakenBack& done, const recalc::NumberForm& form = {});

}  // namespace quellat::ui
