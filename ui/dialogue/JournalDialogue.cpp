/*
 * Opens the store and journal a choice names, reads runs or takes one back, and words the outcome
 * for the operator. Whatever opens the journal asks JournalExists first and, when there is none,
 * answers with an empty result, a text or UndoRefused. The readers open the journal part alone;
 * TakeBackRun and ForgetRunsBefore open store and journal and go on only if the backend came with
 * a lock. An undo runs from RunToUndo and a question text to TakeBackRun, where UndoPace stands
 * between recalc::UndoRun and the progress handler, and ends in TakenBackText. No backend is kept
 * between calls.
 */
#include "ui/dialogue/JournalDialogue.h"

#include "recalc/UndoRun.h"

#include <algorithm>

#include "ledger/NumberText.h"
#include "ledger/backend/OpenBackend.h"
#include "recalc/MessageText.h"
#include "recalc/RunKinds.h"
#include "recalc/RunSummary.h"
#include "ui/dialogue/HistoryTable.h"

namespace quellat::ui {
namespace {

// Shared by NothingToUndoText and TakeBackRun, so that both tell a missing journal in the same
// words.
constexpr std::string_view kNoRunToUndo = "There is no run to undo";

// Fields left alone named one by one; past this many, the rest are counted.
constexpr std::size_t kFieldsNamed = 20;

// `what` is the start of the sentence, without a full stop, because the colon and the reason
// follow it.
std::string NoJournalText(std::string_view what) {
  return std::string(what) + ": there is no " + std::string(ledger::kJournalFile) + " in this folder.";
}

// Words a recalculation only; UndoQuestionText turns undo runs away before calling it, and
// RedoQuestionText passes the run that was undone.
std::string WhatItRecalculated(const ledger::RunRecord& run) {
  return RunKindText(run) + " from " + recalc::DateRangeText(run.startDate, run.cutoffDate);
}

// How often an undo tells how far it is.
constexpr std::chrono::milliseconds kProgressInterval{100};

// An undo's progress as the operator is told it: at most a few times a second, and at
// the start and the end, with the time left from the pace so far.
class UndoPace {
 public:
  // Keeps a reference to the handler, not a copy, so the handler must outlive this object. The
  // time left is reckoned from this moment, so construct it right before the undo starts.
  explicit UndoPace(const UndoProgressHandler& progress)
      : progress_(progress), began_(std::chrono::steady_clock::now()) {}

  // `done` counts batches of `batches`. Without a handler, or with no batches to take back,
  // nothing is told at all.
  void operator()(std::int64_t run, std::int64_t done, std::int64_t batches) {
    if (!progress_ || batches == 0) return;
    const auto now = std::chrono::steady_clock::now();
    // The first and last calls pass whatever the interval, so the operator sees both the start and
    // the end. With calls at 0, 40, 90 and 130 ms for 0, 1, 2 and 3 of 10 batches, only those at 0
    // and 130 ms are told.
    if (done != 0 && done != batches && now - lastTold_ < kProgressInterval) return;
    lastTold_ = now;
    UndoProgress shown;
    shown.run = run;
    shown.batches = batches;
    shown.batchesDone = done;
    shown.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - began_);
    // Needs one finished batch, for the pace and for the division. Adding 999 rounds up to whole
    // seconds: 3 of 10 batches in 2500 ms leave 2500 * 7 / 3 = 5833 ms, told as 6 s.
    if (done > 0)
      shown.timeLeft = std::chrono::seconds((shown.elapsed.count() * (batches - done) / done + 999) / 1000);
    progress_(shown);
  }

 private:
  const UndoProgressHandler& progress_;
  std::chrono::steady_clock::time_point began_;
  // Moves only when something is told, so the interval runs from the last report and not from the
  // last call.
  std::chrono::steady_clock::time_point lastTold_{};
};

}  // namespace

std::string UndoProgressText(const UndoProgress& progress, const recalc::NumberForm& form) {
  std::string text = "Run " + std::to_string(progress.run) + ": " +
                     recalc::CountText(progress.batchesDone, form) + " of " +
                     recalc::CountedText(progress.batches, "batch", "batches", form) + " taken back";
  // After the last batch UndoPace still sets a time left, of 0 s; the second test keeps it out of
  // the text.
  if (progress.timeLeft && progress.batchesDone < progress.batches)
    text += ", about " + recalc::TimeLeftText(*progress.timeLeft) + " left";
  return text;
}

std::string HistoryOrAbsenceText(const ledger::StoreChoice& choice) {
  if (!ledger::JournalExists(choice)) return NoJournalText("No runs in the journal") + "\n";
  // The temporary backend lives to the end of this statement, so the runs are read while the
  // journal is still open.
  return HistoryTableText(ledger::OpenBackend(choice, ledger::BackendParts::Journal).journal->Runs(),
                          choice.journalKeepDays);
}

// An empty list means a journal without runs, nullopt that there is no journal; callers can tell
// the two apart.
std::optional<std::vector<ledger::RunRecord>> JournalRuns(const ledger::StoreChoice& choice) {
  if (!ledger::JournalExists(choice)) return std::nullopt;
  return ledger::OpenBackend(choice, ledger::BackendParts::Journal).journal->Runs();
}

std::vector<recalc::MemberChanges> RunChanges(std::int64_t run, const ledger::StoreChoice& choice) {
  std::vector<recalc::MemberChanges> members;
  if (!ledger::JournalExists(choice)) return members;
  // Each MemberFate is carried over field by field into the change report's type, so a field added
  // to both must be added here too. Account and warnings are moved out, since `fate` is not used
  // afterwards.
  for (ledger::MemberFate& fate :
       ledger::OpenBackend(choice, ledger::BackendParts::Journal).journal->Members(run)) {
    recalc::MemberChanges member;
    member.account = std::move(fate.account);
    member.balfwdBefore = fate.balfwdBefore;
    member.balfwdAfter = fate.balfwdAfter;
    member.entries = fate.entries;
    member.balfwdRewritten = fate.balfwdRewritten;
    member.balfwdChanged = fate.balfwdChanged;
    member.warnings = std::move(fate.warnings);
    member.changedElsewhere = fate.changedElsewhere;
    members.push_back(std::move(member));
  }
  return members;
}

std::optional<ledger::RunRecord> RunToUndo(const ledger::StoreChoice& choice) {
  if (!ledger::JournalExists(choice)) return std::nullopt;
  return recalc::LastRunToUndo(*ledger::OpenBackend(choice, ledger::BackendParts::Journal).journal);
}

// Asks about the journal again, because RunToUndo gives nullopt both for a missing journal and for
// one with no run left to undo.
std::string NothingToUndoText(const ledger::StoreChoice& choice) {
  if (!ledger::JournalExists(choice)) return NoJournalText(kNoRunToUndo);
  return "There is no run to undo in the journal: no run that changed anything is left to take back.";
}

std::string UndoQuestionText(const ledger::RunRecord& run) {
  const std::string id = std::to_string(run.id);
  // An undo run took back another run, so it is described by the run it undid and not by accounts
  // and dates.
  if (run.kind == "undo")
    return recalc::JoinLines(
        {"Undo run " + id + "?", "",
         "Run " + id + " took back run " + std::to_string(run.undoes.value_or(0)) + ". It was started " +
             run.started + " by " + run.user + " on " + run.host + ".",
         "",
         "Every field it wrote returns to what run " + std::to_string(run.undoes.value_or(0)) +
             " had written, except where another",
         "program has changed the field since."});
  // HowItEnded completes the sentence: "... and was stopped with 1 member stored."
  return recalc::JoinLines(
      {"Undo run " + id + "?", "", "Run " + id + " recalculated " + WhatItRecalculated(run) + ".",
       "It was started " + run.started + " by " + run.user + " on " + run.host + " and " +
           HowItEnded(run.outcome) + " with " + recalc::CountText(run.membersDone) +
           (run.membersDone == 1 ? " member" : " members") + " stored.",
       "", "Every field it wrote returns to its old value, except where another",
       "program has changed the field since."});
}

// The number of the original run comes from the undo's own record, so the question can still be
// asked when `undone` is empty; only the clause on what was recalculated falls away.
std::string RedoQuestionText(const ledger::RunRecord& undo, const std::optional<ledger::RunRecord>& undone) {
  const std::string id = std::to_string(undo.id);
  const std::string original = undo.undoes ? std::to_string(*undo.undoes) : "?";
  std::string what = "Run " + id + " took back run " + original;
  if (undone) what += ", which recalculated " + WhatItRecalculated(*undone);
  return recalc::JoinLines(
      {"Redo run " + original + "?", "",
       what + ". It was started " + undo.started + " by " + undo.user + " on " + undo.host + ".", "",
       "Undoing run " + id + " in its turn writes again what run " + original + " wrote, except",
       "where another program has changed a field since."});
}

TakenBack TakeBackRun(std::optional<std::int64_t> run, const ledger::StoreChoice& choice,
                      const UndoProgressHandler& progress, const std::function<bool()>& stopWanted) {
  if (!ledger::JournalExists(choice)) throw recalc::UndoRefused(NoJournalText(kNoRunToUndo));
  ledger::Backend backend = ledger::OpenBackend(choice, ledger::BackendParts::StoreAndJournal);
  // The missing lock alone decides the refusal. RunGoingOn only makes the text more exact, naming
  // the run when the journal shows one.
  if (!backend.lock) {
    const auto live = recalc::RunGoingOn(*backend.journal);
    throw recalc::UndoRefused(
        live ? "Run " + std::to_string(live->id) +
                   " of another Quellat is going on in this folder; undo once it has finished."
             : std::string("Another Quellat is at work in this folder; undo once it has finished."));
  }
  TakenBack done;
  done.mended = recalc::MendInterruptedRuns(*backend.store, *backend.journal);
  UndoPace pace(progress);
  // The callback holds `pace` by reference, so one object sees every call and its last report time
  // carries over. An empty `run` is passed on as it is, leaving the choice of run to UndoRun.
  done.undo = recalc::UndoRun(*backend.store, *backend.journal, run, stopWanted,
                              [&pace](std::int64_t undone, std::int64_t batchesDone, std::int64_t batches) {
                                pace(undone, batchesDone, batches);
                              });
  // Closes before the result goes back to the caller. If mending or undoing throws, this is not
  // reached and leaving the scope destroys the backend instead.
  backend.Close();
  return done;
}

// Needs `date` to be eight digits already, since it is cut up by position.
std::int64_t ForgetRunsBefore(const std::string& date, const ledger::StoreChoice& choice) {
  if (!ledger::JournalExists(choice)) throw recalc::UndoRefused(NoJournalText("No runs to drop"));
  ledger::Backend backend = ledger::OpenBackend(choice, ledger::BackendParts::StoreAndJournal);
  if (!backend.lock)
    throw recalc::UndoRefused(
        "Another Quellat is at work in this folder; drop old runs once it has finished.");
  // As the journal writes a run's start: "2026-01-01 00:00:00" sorts after every run of 2025.
  const std::string started = date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2);
  // "20260101" has become "2026-01-01", which sorts before "2026-01-01 00:00:00": runs of the day
  // itself stay, earlier ones go.
  const std::int64_t dropped = backend.journal->ForgetRunsBefore(started);
  backend.Close();
  return dropped;
}

std::string TakenBackText(const TakenBack& done, const recalc::NumberForm& form) {
  const recalc::UndoResult& undo = done.undo;
  // Empty when there is nothing to tell about mended runs; the blank line is added only when a
  // text stands before it.
  std::string text = recalc::MendedRunsText(done.mended);
  if (!text.empty()) text += "\n\n";
  text += "Run " + std::to_string(undo.run) +
          (undo.stopped ? " is partly taken back by run " : " is taken back by run ") +
          std::to_string(undo.undoRun) + ": " + recalc::CountText(undo.rowsRestored, form) +
          (undo.rowsRestored == 1 ? " row" : " rows") + " returned to their old values.";
  // Naming the same run again is enough to go on, because a stop falls between batches and leaves
  // none half taken back.
  if (undo.stopped)
    text += " It was stopped after a whole batch; undo run " + std::to_string(undo.run) +
            " again to take back the rest.";
  if (undo.leftAlone.empty()) return text;
  text += "\n\n" + recalc::CountText(static_cast<std::int64_t>(undo.leftAlone.size()), form) +
          (undo.leftAlone.size() == 1 ? " field was" : " fields were") +
          " changed by another program since the run and " + (undo.leftAlone.size() == 1 ? "is" : "are") +
          " left as " + (undo.leftAlone.size() == 1 ? "it is:" : "they are:");
  // With 23 fields left alone, 20 are named one to a line and the last line reads "... and 3
  // more."
  for (std::size_t i = 0; i < undo.leftAlone.size() && i < kFieldsNamed; ++i)
    text += "\n" + undo.leftAlone[i];
  if (undo.leftAlone.size() > kFieldsNamed)
    text += "\n... and " +
            recalc::CountText(static_cast<std::int64_t>(undo.leftAlone.size() - kFieldsNamed), form) +
            " more.";
  return text;
}

}  // namespace quellat::ui
