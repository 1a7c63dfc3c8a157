#include "recalc/UndoRun.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "ledger/NumberText.h"
#include "recalc/BatchWriter.h"
#include "recalc/JournalBinding.h"
#include "recalc/JournalMending.h"

namespace quellat::recalc {
namespace {

std::string ValueText(const ledger::FieldValue& value) { return ledger::TextOf(value).value_or("no value"); }

std::string RowName(const ledger::RowChange& change) {
  std::string name = std::string(ledger::FileNameOf(change.file)) +
                     (change.file == ledger::BillingFile::Master ? " ar" : " armonthly");
  for (const ledger::FieldValue& key : change.key) name += " " + ValueText(key);
  return name;
}

std::int64_t ChooseRun(ledger::Journal& journal, std::optional<std::int64_t> run) {
  if (run) {
    const auto record = journal.Run(*run);
    if (!record) throw UndoRefused("There is no run " + std::to_string(*run) + " in the journal.");
    if (record->undoneBy)
      throw UndoRefused("Run " + std::to_string(*run) + " was already undone by run " +
                        std::to_string(*record->undoneBy) + ".");
    return *run;
  }
  if (const auto last = LastRunToUndo(journal)) return last->id;
  throw UndoRefused("There is no run to undo in the journal.");
}

// The account number a member's rows are written under: ar's acctnumber, or the ledger's
// armemberacctnum, the first of each key.
double AccountOf(const std::vector<ledger::RowChange>& changes) {
  for (const ledger::RowChange& change : changes)
    if (!change.key.empty())
      if (const auto number = ledger::NumberReadOf(change.key.front())) return *number;
  return 0;
}

// The take-back of one member's rows as the files hold them now: every field that still
// holds what the run wrote gets its old value back; what another program changed since is
// left and named in the plan's warnings.
MemberPlan PlanTakeBack(ledger::LedgerStore& store, const MemberJob& job,
                        const std::vector<ledger::RowChange>& written) {
  MemberPlan plan;
  plan.job = job;
  plan.report.account = ledger::NumberText(job.account);
  for (const ledger::RowChange& change : written) {
    const auto row = RowNow(store, change);
    if (!row) {
      plan.report.warnings.push_back(RowName(change) + ": the row was removed or replaced since");
      continue;
    }
    const std::vector<std::string_view> fields = ledger::FieldsOf(change.file);
    for (std::size_t f = 0; f < fields.size(); ++f)
      if (!ledger::HoldsValue(row->values[f], change.newValues[f]) &&
          !(row->values[f] == change.oldValues[f]))
        plan.report.warnings.push_back(RowName(change) + ": " + std::string(fields[f]) + " holds " +
                                       ValueText(row->values[f]) + ", the run wrote " +
                                       ValueText(change.newValues[f]));
    ledger::RowChange back = ledger::TakenBack(change, row->values);
    if (back.newValues == row->values) continue;
    if (change.file == ledger::BillingFile::Master) {
      plan.report.balfwdBefore = ledger::AmountOf(row->values[0], ledger::ar::balfwd);
      plan.report.balfwdAfter = ledger::AmountOf(back.newValues[0], ledger::ar::balfwd);
    }
    plan.changes.push_back(std::move(back));
  }
  plan.hasEntries = true;
  return plan;
}

// An undo takes each member's batches back newest first.
WritePacing InOrder() {
  WritePacing pacing;
  pacing.inOrder = true;
  return pacing;
}

}  // namespace

std::optional<ledger::RunRecord> LastRunToUndo(ledger::Journal& journal) {
  // A run that changed nothing has nothing to take back: the one before it is meant.
  const std::vector<ledger::RunRecord> runs = journal.Runs();
  // An undo that did not finish is not what is meant either: the run it was taking back is.
  for (auto it = runs.rbegin(); it != runs.rend(); ++it)
    if (!it->undoneBy && !(it->kind == "undo" && it->outcome != "done") &&
        !journal.AppliedBatches(it->id).empty())
      return *it;
  return std::nullopt;
}

UndoResult UndoRun(ledger::LedgerStore& store, ledger::Journal& journal, std::optional<std::int64_t> run,
                   const std::function<bool()>& stopWanted, const UndoBatches& progress,
                   const BatchWriter::AfterStep& afterStep) {
  UndoResult result;
  result.run = ChooseRun(journal, run);
  // Each member's rows as the run wrote them, newest batch first, so that a row written
  // twice would return to its first value. A first run's millions of rows are read a
  // journaled batch at a time.
  std::vector<std::int64_t> batches = journal.AppliedBatches(result.run);
  const std::vector<ledger::RunRecord> runs = journal.Runs();
  // Before anything is written: the journal's rows must be these files' rows.
  // A later run in force may have rewritten the rows since: only their keys speak then.
  const bool laterRunInForce = std::any_of(runs.begin(), runs.end(), [&](const ledger::RunRecord& later) {
    return later.id > result.run && !later.undoneBy && !journal.AppliedBatches(later.id).empty();
  });
  const RowEvidence evidence = LookAtBatches(store, journal, batches);
  if (evidence.Foreign(!laterRunInForce)) throw UndoRefused(ForeignJournalText(result.run, evidence));
  if (!laterRunInForce && evidence.FromBeforeTheRun())
    throw UndoRefused(FilesFromBeforeRunText(result.run, evidence));
  std::reverse(batches.begin(), batches.end());

  ledger::RunRecord record = NewRunRecord("undo");
  record.undoes = result.run;
  result.undoRun = journal.BeginRun(record);
  std::map<std::int64_t, std::vector<ledger::RowChange>> written;  // by member, of the batch in hand
  BatchWriter writer(
      store, journal, result.undoRun,
      [&store, &written](const MemberJob& job) { return PlanTakeBack(store, job, written.at(job.member)); },
      ledger::LedgerRange(), InOrder(), afterStep,
      [&](const MemberPlan& plan, bool stored) {
        result.leftAlone.insert(result.leftAlone.end(), plan.report.warnings.begin(),
                                plan.report.warnings.end());
        if (!stored)
          result.leftAlone.push_back(
              "# " + plan.report.account +
              ": changed by another program during the undo; its rows are left as they are");
      });
  const auto batchCount = static_cast<std::int64_t>(batches.size());
  std::int64_t batchesDone = 0;
  if (progress) progress(result.run, 0, batchCount);
  try {
    for (const std::int64_t applied : batches) {
      writer.Flush();  // the members of the batch before are written: their rows may go
      if (batchesDone > 0 && progress) progress(result.run, batchesDone, batchCount);
      ++batchesDone;
      if (stopWanted && stopWanted()) {
        result.stopped = true;
        break;
      }
      written.clear();
      std::vector<ledger::JournaledChange> changes = journal.BatchChanges(applied);
      std::reverse(changes.begin(), changes.end());
      std::vector<std::int64_t> order;
      for (ledger::JournaledChange& journaled : changes) {
        if (!written.contains(journaled.member)) order.push_back(journaled.member);
        written[journaled.member].push_back(std::move(journaled.change));
      }
      for (const std::int64_t member : order) {
        const MemberJob job{member, {}, AccountOf(written.at(member)), MemberJob::Kind::TakeBack, 1};
        writer.BeforeMember();
        writer.Add(PlanTakeBack(store, job, written.at(member)));
      }
    }
    writer.Finish();
    if (progress && !result.stopped) progress(result.run, batchCount, batchCount);
  } catch (...) {
    journal.EndRun(
        result.undoRun,
        {"failed", writer.MembersWritten(), "", writer.TakeUnrecordedFates(), {}, writer.TakePendingMark()});
    throw;
  }
  result.rowsRestored = writer.RowsWritten();
  if (!result.stopped) {
    journal.MarkUndone(result.run, result.undoRun);
    // Taking an undo back does its run again: that run may be undone once more.
    if (const auto undone = journal.Run(result.run); undone && undone->undoes && journal.Run(*undone->undoes))
      journal.MarkUndone(*undone->undoes, std::nullopt);
  }
  journal.EndRun(result.undoRun, {result.stopped ? "stopped" : "done",
                                  writer.MembersWritten(),
                                  "",
                                  writer.TakeUnrecordedFates(),
                                  {},
                                  writer.TakePendingMark()});
  writer.MarkStored();
  return result;
}

}  // namespace quellat::recalc
