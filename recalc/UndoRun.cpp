#include "recalc/UndoRun.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "ledger/NumberText.h"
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

}  // namespace

std::optional<ledger::RunRecord> LastRunToUndo(ledger::Journal& journal) {
  // A run that changed nothing has nothing to take back: the one before it is meant.
  const std::vector<ledger::RunRecord> runs = journal.Runs();
  for (auto it = runs.rbegin(); it != runs.rend(); ++it)
    if (it->kind != "undo" && !it->undoneBy && !journal.AppliedBatches(it->id).empty()) return *it;
  return std::nullopt;
}

UndoResult UndoRun(ledger::LedgerStore& store, ledger::Journal& journal, std::optional<std::int64_t> run) {
  UndoResult result;
  result.run = ChooseRun(journal, run);
  // Newest first, so that a row written twice would return to its first value; one
  // journaled batch at a time, each one short write.
  std::vector<std::int64_t> batches = journal.AppliedBatches(result.run);
  std::reverse(batches.begin(), batches.end());

  ledger::RunRecord record = NewRunRecord("undo");
  record.undoes = result.run;
  result.undoRun = journal.BeginRun(record);
  std::set<std::int64_t> members;
  try {
    for (const std::int64_t applied : batches) {
      std::vector<ledger::JournaledChange> changes = journal.BatchChanges(applied);
      std::reverse(changes.begin(), changes.end());
      std::vector<ledger::JournaledChange> restored;
      store.MarkReads();
      store.BeginWrite();
      try {
        for (const ledger::JournaledChange& journaled : changes) {
          const ledger::RowChange& change = journaled.change;
          const auto row = RowNow(store, change);
          if (!row) {
            result.leftAlone.push_back(RowName(change) + ": the row was removed or replaced since");
            continue;
          }
          const std::vector<std::string_view> fields = ledger::FieldsOf(change.file);
          for (std::size_t f = 0; f < fields.size(); ++f)
            if (!ledger::HoldsValue(row->values[f], change.newValues[f]))
              result.leftAlone.push_back(RowName(change) + ": " + std::string(fields[f]) + " holds " +
                                         ValueText(row->values[f]) + ", the run wrote " +
                                         ValueText(change.newValues[f]));
          ledger::RowChange back = ledger::TakenBack(change, row->values);
          if (back.newValues == row->values || !store.Write(back)) continue;
          restored.push_back({journaled.member, std::move(back)});
          members.insert(journaled.member);
        }
        if (!restored.empty()) {
          const std::int64_t batch = journal.RecordBatch(result.undoRun, restored);
          store.Commit(ledger::BillingFile::Daily);
          store.Commit(ledger::BillingFile::Master);
          journal.MarkApplied(batch, {}, static_cast<std::int64_t>(members.size()));
        } else {
          store.AbandonWrite();
        }
      } catch (...) {
        store.AbandonWrite();
        throw;
      }
      result.rowsRestored += static_cast<std::int64_t>(restored.size());
      store.Tidy();
    }
  } catch (...) {
    journal.EndRun(result.undoRun, "failed", static_cast<std::int64_t>(members.size()));
    throw;
  }
  journal.MarkUndone(result.run, result.undoRun);
  journal.EndRun(result.undoRun, "done", static_cast<std::int64_t>(members.size()));
  return result;
}

std::string HistoryText(const std::vector<ledger::RunRecord>& runs) {
  if (runs.empty()) return "No runs in the journal.\n";
  std::string text;
  char line[512];
  std::snprintf(line, sizeof line, "%5s  %-19s  %-20s  %-6s  %-19s  %-11s  %8s  %s\n", "run", "started", "by",
                "kind", "range", "outcome", "members", "undone");
  text += line;
  for (const ledger::RunRecord& run : runs) {
    std::string range;
    if (run.kind == "undo")
      range = run.undoes ? "undoes run " + std::to_string(*run.undoes) : "";
    else
      range = std::to_string(run.startDate) + "-" + ledger::NumberText(run.cutoffDate);
    std::string kind = run.kind;
    if (run.account) kind += " " + ledger::NumberText(*run.account);
    const std::string by = run.user + "@" + run.host;
    const std::string undone = run.undoneBy ? "by run " + std::to_string(*run.undoneBy) : "";
    std::snprintf(line, sizeof line, "%5lld  %-19s  %-20s  %-6s  %-19s  %-11s  %8lld  %s\n",
                  static_cast<long long>(run.id), run.started.c_str(), by.c_str(), kind.c_str(),
                  range.c_str(), run.outcome.c_str(), static_cast<long long>(run.membersDone),
                  undone.c_str());
    text += line;
  }
  return text;
}

}  // namespace quellat::recalc
