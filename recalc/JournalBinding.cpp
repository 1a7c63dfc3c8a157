/*
 * Judges from a sample of journaled rows whether a journal belongs to the billing files beside it,
 * and whether those files hold the values from before a run. LookAtBatches picks batches and rows
 * and passes them to LookAtRows, which compares each with its row in the store and counts what it
 * finds in a RowEvidence. Foreign and FromBeforeTheRun decide by majority on those counts. The two
 * text functions word a verdict already reached and do not test it again.
 */
#include "recalc/JournalBinding.h"

#include <algorithm>

#include "ledger/Journal.h"
#include "recalc/JournalMending.h"
#include "recalc/MessageText.h"
#include "recalc/RunSummary.h"

namespace quellat::recalc {
namespace {

// Below this many rows the fields speak for themselves, one by one.
constexpr std::int64_t kLeastRows = 8;
constexpr std::size_t kRowsLookedAt = 256;
constexpr std::size_t kBatchesLookedAt = 16;

// Every `step`-th of `count` items so that at most `most` are taken, first and last included.
std::vector<std::size_t> Spread(std::size_t count, std::size_t most) {
  // `most` must be at least 2 when there are more items than that, as the step divides by `most -
  // 1`. For 1000 items and 256 places the indexes run 0, 3, 7 and so on to 999; none comes twice,
  // because count exceeds most.
  std::vector<std::size_t> at;
  if (count == 0) return at;
  if (count <= most) {
    for (std::size_t i = 0; i < count; ++i) at.push_back(i);
    return at;
  }
  for (std::size_t i = 0; i < most; ++i) at.push_back(i * (count - 1) / (most - 1));
  return at;
}

// Sums every counter, so the verdict weighs all sampled rows together; a counter added to
// RowEvidence has to be added here too.
void Add(RowEvidence& into, const RowEvidence& more) {
  into.rows += more.rows;
  into.missing += more.missing;
  into.atOld += more.atOld;
  into.ledgerRows += more.ledgerRows;
  into.ledgerAtOld += more.ledgerAtOld;
  into.ledgerNeither += more.ledgerNeither;
}

}  // namespace

// More than half is needed: of 8 rows, 4 missing is not enough and 5 is. With `values` false only
// missing rows count, not what the found ones hold.
bool RowEvidence::Foreign(bool values) const {
  if (rows >= kLeastRows && missing * 2 > rows) return true;
  return values && ledgerRows >= kLeastRows && ledgerNeither * 2 > ledgerRows;
}

// With enough ledger rows they decide alone: 5 of 10 at their old values gives false, whatever the
// other rows hold.
bool RowEvidence::FromBeforeTheRun() const {
  if (ledgerRows >= kLeastRows) return ledgerAtOld * 2 > ledgerRows;
  return rows >= kLeastRows && atOld * 2 > rows;
}

RowEvidence LookAtRows(ledger::LedgerStore& store, const std::vector<ledger::JournaledChange>& changes) {
  RowEvidence evidence;
  for (const std::size_t i : Spread(changes.size(), kRowsLookedAt)) {
    const ledger::RowChange& change = changes[i].change;
    ++evidence.rows;
    const bool ledger = change.file == ledger::BillingFile::Daily;
    if (ledger) ++evidence.ledgerRows;
    const auto row = RowNow(store, change);
    if (!row) {
      ++evidence.missing;
      // A missing ledger row counts here as well, since it holds neither value.
      if (ledger) ++evidence.ledgerNeither;
      continue;
    }
    bool allNew = true;
    bool allOld = true;
    for (std::size_t f = 0; f < change.newValues.size(); ++f) {
      // Fields the run left as they were cannot tell old from new, and a later edit to one must
      // not make the row look foreign. A row with no differing field keeps both flags true and
      // adds to none of the old or neither counts.
      if (ledger::HoldsValue(change.oldValues[f], change.newValues[f])) continue;
      allNew = allNew && ledger::HoldsValue(row->values[f], change.newValues[f]);
      allOld = allOld && ledger::HoldsValue(row->values[f], change.oldValues[f]);
    }
    if (allOld && !allNew) ++evidence.atOld;
    if (ledger && allOld && !allNew) ++evidence.ledgerAtOld;
    // A row with one field at its old value and another at its new one lands here too.
    if (ledger && !allOld && !allNew) ++evidence.ledgerNeither;
  }
  return evidence;
}

RowEvidence LookAtBatches(ledger::LedgerStore& store, ledger::Journal& journal,
                          const std::vector<std::int64_t>& batches) {
  RowEvidence evidence;
  const std::vector<std::size_t> chosen = Spread(batches.size(), kBatchesLookedAt);
  for (const std::size_t i : chosen) {
    std::vector<ledger::JournaledChange> changes = journal.BatchChanges(batches[i]);
    // Shares the row limit among the batches: 16 chosen batches give up to 17 rows each, a single
    // one up to 257, which LookAtRows cuts to 256.
    if (changes.size() > kRowsLookedAt / chosen.size() + 1) {
      std::vector<ledger::JournaledChange> some;
      for (const std::size_t at : Spread(changes.size(), kRowsLookedAt / chosen.size() + 1))
        some.push_back(std::move(changes[at]));
      // Moving the changes out is fine because Spread gives no index twice, and the emptied list
      // is replaced here.
      changes = std::move(some);
    }
    Add(evidence, LookAtRows(store, changes));
  }
  return evidence;
}

std::string ForeignJournalText(std::int64_t run, const RowEvidence& evidence) {
  // Foreign's least number of rows need not be tested again: ledger rows are counted among the
  // rows, so either of its grounds means at least 8 rows.
  const std::string found =
      evidence.missing * 2 > evidence.rows
          ? "of " + CountText(evidence.rows) + " rows run " + std::to_string(run) + " wrote, " +
                CountText(evidence.missing) + " are gone from the files or hold another key."
          : "of " + CountText(evidence.ledgerRows) + " ledger rows run " + std::to_string(run) + " wrote, " +
                CountText(evidence.ledgerNeither) + " hold neither what it wrote nor what it found there.";
  return JoinLines({"This journal belongs to other files: " + found,
                    "The journal was copied here from another folder, or the billing files were replaced.",
                    "Nothing was written. Move " + std::string(ledger::kJournalFile) +
                        " aside, or put it back beside its own files."});
}

std::string FilesFromBeforeRunText(std::int64_t run, const RowEvidence& evidence) {
  // The same threshold as in FromBeforeTheRun, so the message quotes the counts that decided.
  const bool ledger = evidence.ledgerRows >= kLeastRows;
  return JoinLines({"The billing files hold the values from before run " + std::to_string(run) + ": of " +
                        CountText(ledger ? evidence.ledgerRows : evidence.rows) + (ledger ? " ledger" : "") +
                        " rows it wrote, " + CountText(ledger ? evidence.ledgerAtOld : evidence.atOld) +
                        " hold what it found there, not what it wrote.",
                    "They were restored from a backup made before the run, or another program took the run "
                    "back: there is nothing to undo.",
                    "Nothing was written."});
}

}  // namespace quellat::recalc
