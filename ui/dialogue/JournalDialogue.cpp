#include "ui/dialogue/JournalDialogue.h"

#include "recalc/UndoRun.h"

#include "ledger/NumberText.h"
#include "ledger/backend/OpenBackend.h"
#include "recalc/MessageText.h"
#include "recalc/RunKinds.h"
#include "recalc/RunSummary.h"

namespace quellat::ui {
namespace {

constexpr std::string_view kNoRunToUndo = "There is no run to undo";

// Fields left alone named one by one; past this many, the rest are counted.
constexpr std::size_t kFieldsNamed = 20;

std::string NoJournalText(std::string_view what) {
  return std::string(what) + ": there is no " + std::string(ledger::kJournalFile) + " in this folder.";
}

std::string WhatItRecalculated(const ledger::RunRecord& run) {
  const recalc::RunKind* kind = recalc::RunKindJournaled(run.kind);
  // A kind this program does not know was journaled by another version of it.
  const std::string members = kind ? recalc::MembersText(*kind, run.account) : "the " + run.kind + " members";
  return members + " from " + std::to_string(run.startDate) + " to " + ledger::NumberText(run.cutoffDate);
}

// How the run ended, as the end of a sentence: "finished", "was stopped".
std::string HowItEnded(const std::string& outcome) {
  if (outcome == "done") return "finished";
  if (outcome == "failed") return "failed";
  if (outcome == "stopped" || outcome == "interrupted") return "was " + outcome;
  return "ended " + outcome;
}

}  // namespace

std::string HistoryOrAbsenceText(const ledger::StoreChoice& choice) {
  if (!ledger::JournalExists(choice)) return NoJournalText("No runs in the journal") + "\n";
  return recalc::HistoryText(ledger::OpenBackend(choice, ledger::BackendParts::Journal).journal->Runs(),
                             choice.journalKeepDays);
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
  if (run.kind == "undo")
    return recalc::JoinLines(
        {"Undo run " + id + "?", "",
         "Run " + id + " took back run " + std::to_string(run.undoes.value_or(0)) + ". It was started " +
             run.started + " by " + run.user + " on " + run.host + ".",
         "",
         "Every field it wrote returns to what run " + std::to_string(run.undoes.value_or(0)) +
             " had written, except where another",
         "program has changed the field since."});
  return recalc::JoinLines(
      {"Undo run " + id + "?", "", "Run " + id + " recalculated " + WhatItRecalculated(run) + ".",
       "It was started " + run.started + " by " + run.user + " on " + run.host + " and " +
           HowItEnded(run.outcome) + " with " + recalc::CountText(run.membersDone) +
           (run.membersDone == 1 ? " member" : " members") + " stored.",
       "", "Every field it wrote returns to its old value, except where another",
       "program has changed the field since."});
}

TakenBack TakeBackRun(std::optional<std::int64_t> run, const ledger::StoreChoice& choice,
                      const std::function<bool()>& stopWanted) {
  if (!ledger::JournalExists(choice)) throw recalc::UndoRefused(NoJournalText(kNoRunToUndo));
  ledger::Backend backend = ledger::OpenBackend(choice, ledger::BackendParts::StoreAndJournal);
  if (!backend.lock) {
    const auto live = recalc::RunGoingOn(*backend.journal);
    throw recalc::UndoRefused(
        live ? "Run " + std::to_string(live->id) +
                   " of another Quellat is going on in this folder; undo once it has finished."
             : std::string("Another Quellat is at work in this folder; undo once it has finished."));
  }
  TakenBack done;
  done.mended = recalc::MendInterruptedRuns(*backend.store, *backend.journal);
  done.undo = recalc::UndoRun(*backend.store, *backend.journal, run, stopWanted);
  backend.Close();
  return done;
}

std::int64_t ForgetRunsBefore(const std::string& date, const ledger::StoreChoice& choice) {
  if (!ledger::JournalExists(choice)) throw recalc::UndoRefused(NoJournalText("No runs to drop"));
  ledger::Backend backend = ledger::OpenBackend(choice, ledger::BackendParts::StoreAndJournal);
  if (!backend.lock)
    throw recalc::UndoRefused(
        "Another Quellat is at work in this folder; drop old runs once it has finished.");
  // As the journal writes a run's start: "2026-01-01 00:00:00" sorts after every run of 2025.
  const std::string started = date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2);
  const std::int64_t dropped = backend.journal->ForgetRunsBefore(started);
  backend.Close();
  return dropped;
}

std::string TakenBackText(const TakenBack& done) {
  const recalc::UndoResult& undo = done.undo;
  std::string text = recalc::MendedRunsText(done.mended);
  if (!text.empty()) text += "\n\n";
  text += "Run " + std::to_string(undo.run) +
          (undo.stopped ? " is partly taken back by run " : " is taken back by run ") +
          std::to_string(undo.undoRun) + ": " + recalc::CountText(undo.rowsRestored) +
          (undo.rowsRestored == 1 ? " row" : " rows") + " returned to their old values.";
  if (undo.stopped)
    text += " It was stopped after a whole batch; undo run " + std::to_string(undo.run) +
            " again to take back the rest.";
  if (undo.leftAlone.empty()) return text;
  text += "\n\n" + recalc::CountText(static_cast<std::int64_t>(undo.leftAlone.size())) +
          (undo.leftAlone.size() == 1 ? " field was" : " fields were") +
          " changed by another program since the run and " + (undo.leftAlone.size() == 1 ? "is" : "are") +
          " left as " + (undo.leftAlone.size() == 1 ? "it is:" : "they are:");
  for (std::size_t i = 0; i < undo.leftAlone.size() && i < kFieldsNamed; ++i)
    text += "\n" + undo.leftAlone[i];
  if (undo.leftAlone.size() > kFieldsNamed)
    text += "\n... and " +
            recalc::CountText(static_cast<std::int64_t>(undo.leftAlone.size() - kFieldsNamed)) + " more.";
  return text;
}

}  // namespace quellat::ui
