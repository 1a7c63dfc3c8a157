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

constexpr std::string_view kNoRunToUndo = "There is no run to undo";

// Fields left alone named one by one; past this many, the rest are counted.
constexpr std::size_t kFieldsNamed = 20;

std::string NoJournalText(std::string_view what) {
  return std::string(what) + ": there is no " + std::string(ledger::kJournalFile) + " in this folder.";
}

std::string WhatItRecalculated(const ledger::RunRecord& run) {
  return RunKindText(run) + " from " + recalc::DateRangeText(run.startDate, run.cutoffDate);
}

// How often an undo tells how far it is.
constexpr std::chrono::milliseconds kProgressInterval{100};

// The journal an undo works on, watched: the undo asks for the run's applied batches
// once, then reads them one by one, and each one read means the one before is written.
class WatchedJournal : public ledger::Journal {
 public:
  WatchedJournal(ledger::Journal& journal, const UndoProgressHandler& progress)
      : journal_(journal), progress_(progress), began_(std::chrono::steady_clock::now()) {}

  // The last batch read is written once the undo has returned.
  void Finished() {
    if (shown_.batches > 0) Tell(shown_.batches, true);
  }

  std::int64_t BeginRun(const ledger::RunRecord& run) override { return journal_.BeginRun(run); }
  void EndRun(std::int64_t run, const ledger::RunEnd& end) override { journal_.EndRun(run, end); }
  std::int64_t RecordBatch(std::int64_t run, const std::vector<ledger::JournaledChange>& changes) override {
    return journal_.RecordBatch(run, changes);
  }
  void MarkApplied(std::int64_t batch, const std::vector<std::int64_t>& membersLeft, std::int64_t membersDone,
                   const std::vector<ledger::MemberFate>& fates) override {
    journal_.MarkApplied(batch, membersLeft, membersDone, fates);
  }
  std::vector<ledger::PendingBatch> PendingBatches() override { return journal_.PendingBatches(); }
  std::vector<ledger::RunRecord> Runs() override { return journal_.Runs(); }
  std::optional<ledger::RunRecord> Run(std::int64_t run) override { return journal_.Run(run); }
  std::vector<ledger::JournaledChange> AppliedChanges(std::int64_t run) override {
    return journal_.AppliedChanges(run);
  }
  std::vector<std::int64_t> AppliedBatches(std::int64_t run) override {
    std::vector<std::int64_t> batches = journal_.AppliedBatches(run);
    if (shown_.batches == 0 && !batches.empty()) {
      shown_.run = run;
      shown_.batches = static_cast<std::int64_t>(batches.size());
      Tell(0, true);
    }
    return batches;
  }
  std::vector<ledger::JournaledChange> BatchChanges(std::int64_t batch) override {
    if (shown_.batches > 0) Tell(read_++, false);
    return journal_.BatchChanges(batch);
  }
  std::vector<ledger::MemberFate> Members(std::int64_t run) override { return journal_.Members(run); }
  void MarkUndone(std::int64_t run, std::int64_t byRun) override { journal_.MarkUndone(run, byRun); }
  void SetOutcome(std::int64_t run, std::string_view outcome) override { journal_.SetOutcome(run, outcome); }

 private:
  void Tell(std::int64_t done, bool always) {
    if (!progress_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!always && now - lastTold_ < kProgressInterval) return;
    lastTold_ = now;
    shown_.batchesDone = std::min(done, shown_.batches);
    shown_.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - began_);
    shown_.timeLeft.reset();
    if (shown_.batchesDone > 0)
      shown_.timeLeft = std::chrono::seconds(
          (shown_.elapsed.count() * (shown_.batches - shown_.batchesDone) / shown_.batchesDone + 999) / 1000);
    progress_(shown_);
  }

  ledger::Journal& journal_;
  const UndoProgressHandler& progress_;
  std::chrono::steady_clock::time_point began_;
  std::chrono::steady_clock::time_point lastTold_{};
  UndoProgress shown_;
  std::int64_t read_ = 0;
};

}  // namespace

std::string UndoProgressText(const UndoProgress& progress, const recalc::NumberForm& form) {
  std::string text = "Run " + std::to_string(progress.run) + ": " +
                     recalc::CountText(progress.batchesDone, form) + " of " +
                     recalc::CountedText(progress.batches, "batch", "batches", form) + " taken back";
  if (progress.timeLeft && progress.batchesDone < progress.batches)
    text += ", about " + recalc::TimeLeftText(*progress.timeLeft) + " left";
  return text;
}

std::string HistoryOrAbsenceText(const ledger::StoreChoice& choice) {
  if (!ledger::JournalExists(choice)) return NoJournalText("No runs in the journal") + "\n";
  return HistoryTableText(ledger::OpenBackend(choice, ledger::BackendParts::Journal).journal->Runs());
}

std::optional<std::vector<ledger::RunRecord>> JournalRuns(const ledger::StoreChoice& choice) {
  if (!ledger::JournalExists(choice)) return std::nullopt;
  return ledger::OpenBackend(choice, ledger::BackendParts::Journal).journal->Runs();
}

std::vector<recalc::MemberChanges> RunChanges(std::int64_t run, const ledger::StoreChoice& choice) {
  std::vector<recalc::MemberChanges> members;
  if (!ledger::JournalExists(choice)) return members;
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

std::string NothingToUndoText(const ledger::StoreChoice& choice) {
  if (!ledger::JournalExists(choice)) return NoJournalText(kNoRunToUndo);
  return "There is no run to undo in the journal: no run that changed anything is left to take back.";
}

std::string UndoQuestionText(const ledger::RunRecord& run) {
  const std::string id = std::to_string(run.id);
  return recalc::JoinLines(
      {"Undo run " + id + "?", "", "Run " + id + " recalculated " + WhatItRecalculated(run) + ".",
       "It was started " + run.started + " by " + run.user + " on " + run.host + " and " +
           HowItEnded(run.outcome) + " with " + recalc::CountText(run.membersDone) +
           (run.membersDone == 1 ? " member" : " members") + " stored.",
       "", "Every field it wrote returns to its old value, except where another",
       "program has changed the field since."});
}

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
                      const UndoProgressHandler& progress) {
  if (!ledger::JournalExists(choice)) throw recalc::UndoRefused(NoJournalText(kNoRunToUndo));
  ledger::Backend backend = ledger::OpenBackend(choice, ledger::BackendParts::StoreAndJournal);
  if (const auto live = recalc::LiveRun(*backend.journal))
    throw recalc::UndoRefused("Run " + std::to_string(live->id) +
                              " of another Quellat is going on in this folder; undo once it has finished.");
  TakenBack done;
  done.mended = recalc::MendInterruptedRuns(*backend.store, *backend.journal);
  WatchedJournal watched(*backend.journal, progress);
  done.undo = recalc::UndoRun(*backend.store, watched, run);
  watched.Finished();
  backend.Close();
  return done;
}

std::string TakenBackText(const TakenBack& done, const recalc::NumberForm& form) {
  const recalc::UndoResult& undo = done.undo;
  std::string text = recalc::MendedRunsText(done.mended);
  if (!text.empty()) text += "\n\n";
  text += "Run " + std::to_string(undo.run) + " is taken back by run " + std::to_string(undo.undoRun) + ": " +
          recalc::CountText(undo.rowsRestored, form) + (undo.rowsRestored == 1 ? " row" : " rows") +
          " returned to their old values.";
  if (undo.leftAlone.empty()) return text;
  text += "\n\n" + recalc::CountText(static_cast<std::int64_t>(undo.leftAlone.size()), form) +
          (undo.leftAlone.size() == 1 ? " field was" : " fields were") +
          " changed by another program since the run and " + (undo.leftAlone.size() == 1 ? "is" : "are") +
          " left as " + (undo.leftAlone.size() == 1 ? "it is:" : "they are:");
  for (std::size_t i = 0; i < undo.leftAlone.size() && i < kFieldsNamed; ++i)
    text += "\n" + undo.leftAlone[i];
  if (undo.leftAlone.size() > kFieldsNamed)
    text += "\n... and " +
            recalc::CountText(static_cast<std::int64_t>(undo.leftAlone.size() - kFieldsNamed), form) +
            " more.";
  return text;
}

}  // namespace quellat::ui
