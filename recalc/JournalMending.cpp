/*
 * Settles the batches the journal still lists as pending by comparing each journaled row with the
 * row the store holds now. MendInterruptedRuns groups a batch's changes by member, counts through
 * RowNow and Classify how many written fields hold new or old values, and keeps, takes back or
 * leaves the member by those counts. The rows are committed before the journal marks the batch
 * applied, so a stop between the two leaves the batch pending, to be judged again from its rows.
 * MendedRunsText then turns the results into the operator's message.
 */
#include "recalc/JournalMending.h"

#include <unistd.h>

#include <map>

#include "ledger/RunStamp.h"
#include "ledger/StoreError.h"
#include "recalc/JournalBinding.h"
#include "recalc/MessageText.h"

namespace quellat::recalc {
namespace {

// Counts the fields the change wrote that hold its new value, and those that hold its old.
void Classify(const ledger::RowChange& change, const std::vector<ledger::FieldValue>& now,
              std::int64_t& atNew, std::int64_t& atOld) {
  for (std::size_t i = 0; i < change.newValues.size(); ++i) {
    // A field whose old and new values agree cannot show whether the write arrived, so it counts
    // for neither side; nor does a field that holds some third value.
    if (ledger::HoldsValue(change.oldValues[i], change.newValues[i])) continue;
    if (ledger::HoldsValue(now[i], change.newValues[i]))
      ++atNew;
    else if (ledger::HoldsValue(now[i], change.oldValues[i]))
      ++atOld;
  }
}

}  // namespace

std::optional<ledger::LedgerStore::StoredRow> RowNow(ledger::LedgerStore& store,
                                                     const ledger::RowChange& change) {
  auto row = store.ReadRow(change.file, change.identity);
  if (!row || row->key != change.key) return std::nullopt;
  return row;
}

ledger::RunRecord NewRunRecord(std::string kind) {
  ledger::RunRecord record;
  record.host = ledger::ThisHost();
  record.pid = getpid();
  record.kind = std::move(kind);
  record.outcome = "running";
  return record;
}

std::optional<ledger::RunRecord> RunGoingOn(ledger::Journal& journal) {
  const std::vector<ledger::RunRecord> runs = journal.Runs();
  // Searched from the back, so of several records still running the one listed last is returned.
  for (auto it = runs.rbegin(); it != runs.rend(); ++it)
    if (it->outcome == "running") return *it;
  return std::nullopt;
}

std::vector<MendedRun> MendInterruptedRuns(ledger::LedgerStore& store, ledger::Journal& journal) {
  std::vector<MendedRun> mended;
  for (const ledger::PendingBatch& batch : journal.PendingBatches()) {
    std::optional<ledger::RunRecord> run = journal.Run(batch.run);
    // A batch is mended only in the files it was journaled for.
    if (const RowEvidence evidence = LookAtRows(store, batch.changes); evidence.Foreign())
      throw ledger::StoreError(ledger::kMisuse, ForeignJournalText(batch.run, evidence));

    // Grouped because a member is kept or taken back as a whole. The pointers refer into
    // `batch.changes`, which must stay unchanged while the map is used.
    std::map<std::int64_t, std::vector<const ledger::RowChange*>> members;
    for (const ledger::JournaledChange& journaled : batch.changes)
      members[journaled.member].push_back(&journaled.change);

    std::vector<std::int64_t> membersLeft;
    MendedRun result;
    result.run = batch.run;
    result.started = run ? run->started : std::string();
    if (run && run->kind == "undo") result.undoes = run->undoes.value_or(0);
    store.MarkReads();
    {
      ledger::WriteScope write(store);
      for (const auto& [member, changes] : members) {
        std::vector<std::optional<ledger::LedgerStore::StoredRow>> rows;
        std::int64_t atNew = 0;
        std::int64_t atOld = 0;
        for (const ledger::RowChange* change : changes) {
          rows.push_back(RowNow(store, *change));
          if (rows.back()) Classify(*change, rows.back()->values, atNew, atOld);
        }
        // With three changed fields, 3 new and 0 old keeps the member; 2 new and 1 old takes it
        // back; 0 new leaves it unwritten. Rows that are gone add to neither count, so a member
        // with no rows left also ends in `membersLeft`.
        if (atOld == 0 && atNew > 0) {
          ++result.membersKept;
          continue;
        }
        membersLeft.push_back(member);
        if (atNew == 0) continue;
        // `rows` has one entry for each change, empty ones included, so both share an index.
        for (std::size_t i = 0; i < changes.size(); ++i)
          if (rows[i]) store.Write(ledger::TakenBack(*changes[i], rows[i]->values));
        ++result.membersTakenBack;
      }
      write.Commit();
    }
    // Members taken back are not counted as done: 40 done before and 3 kept here give 43.
    const std::int64_t done = (run ? run->membersDone : 0) + result.membersKept;
    journal.MarkApplied(batch.id, membersLeft, done);
    if (run && run->outcome == "running") journal.SetOutcome(batch.run, "interrupted");
    // Only the last result is compared, so a run's batches share one result when they are pending
    // one after another.
    if (!mended.empty() && mended.back().run == result.run) {
      mended.back().membersKept += result.membersKept;
      mended.back().membersTakenBack += result.membersTakenBack;
    } else {
      mended.push_back(result);
    }
  }
  MarkEndedRunsInterrupted(journal);
  store.Tidy();
  return mended;
}

void MarkEndedRunsInterrupted(ledger::Journal& journal) {
  for (const ledger::RunRecord& run : journal.Runs())
    if (run.outcome == "running") journal.SetOutcome(run.id, "interrupted");
}

std::string MendedRunsText(const std::vector<MendedRun>& mended) {
  std::string text;
  for (const MendedRun& run : mended) {
    if (!text.empty()) text += "\n\n";
    // An undo is told by `undoes` holding a value, even zero.
    const std::string what = run.undoes ? "Undo" : "Run";
    text += JoinLines({
        what + " " + std::to_string(run.run) + " (started " + run.started + ") was interrupted.",
        std::to_string(run.membersKept) + " members of its last write were stored whole and are kept;",
        std::to_string(run.membersTakenBack) + " stored on one file only are back at their old values.",
        run.undoes ? "Every member is whole. Undo run " + std::to_string(*run.undoes) +
                         " again to finish taking it back."
                   : std::string("Every member is whole. Run again to finish the recalculation."),
    });
  }
  return text;
}

}  // namespace quellat::recalc
