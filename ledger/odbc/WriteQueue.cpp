/*
 * Writes row changes on the condition that each row still holds its expected key, in batches where
 * the key is already verified and one by one elsewhere. Write chooses between the queue and
 * WriteNow; Flush and WriteNow share the same statement builder and binding, and both note what
 * reached the table. Verified has to come before the Write it is meant to speed up, and
 * BeginMember and EndMember enclose the writes that may have to be taken back.
 */
#include "ledger/odbc/WriteQueue.h"

#include "ledger/StatementRows.h"
#include "ledger/StoreError.h"

namespace quellat::ledger::odbc {
namespace {

// Rows of one update statement, largest first.
constexpr std::array<std::size_t, 5> kUpdateRows = {256, 64, 16, 4, 1};

// Two nulls count as the same key field, whatever HoldsValue says of them.
bool SameKey(const std::vector<FieldValue>& stored, const std::vector<FieldValue>& key) {
  if (stored.size() != key.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i)
    if (!HoldsValue(stored[i], key[i]) && !(stored[i].IsNull() && key[i].IsNull())) return false;
  return true;
}

}  // namespace

void WriteQueue::Verified(BillingFile file, std::string identity, std::vector<FieldValue> key) {
  verified_[IndexOf(file)][std::move(identity)] = std::move(key);
}

bool WriteQueue::Write(const RowChange& change) {
  const std::size_t f = IndexOf(change.file);
  const std::string key = KeyOf(change.identity);
  const auto verified = verified_[f].find(key);
  bool written = false;
  if (verified != verified_[f].end()) {
    // A verified row is judged in memory, so a key that differs is refused without a statement.
    if (!SameKey(verified->second, change.key)) return false;
    // A second change to a queued row sends the first one beforehand. The queue so names a row
    // once at most, which the row count in Flush depends on, and the changes arrive in order.
    if (queuedIdentities_[f].contains(key)) Flush(change.file);
    // A copy: the caller may move the change on once it is written.
    queued_[f].push_back(change);
    queuedIdentities_[f].insert(key);
    written = true;
  } else {
    // What is queued goes first, so that the file's changes reach it in the order they were made.
    Flush(change.file);
    written = WriteNow(change);
  }
  // The address of the caller's change is kept, not a copy.
  if (written && inMember_) memberWritten_.push_back(&change);
  return written;
}

void WriteQueue::Flush(BillingFile file) {
  std::vector<RowChange>& queue = queued_[IndexOf(file)];
  const std::string what = "writing rows of " + tables_.ShapeOf(file).name;
  for (std::size_t first = 0; first < queue.size();) {
    const std::size_t rows = RowsOfNextStatement(queue.size() - first, kUpdateRows);
    Statement& update = Update(file, rows);
    std::size_t at = 0;
    for (std::size_t i = 0; i < rows; ++i) {
      const RowChange& change = queue[first + i];
      BindChange(update, at, change);
      // Each row takes as many parameters as it has values: with 1 identity, 2 key and 3 new
      // values, the second row starts at parameter 6.
      at += change.identity.size() + change.key.size() + change.newValues.size();
    }
    update.Execute(what);
    // The count tells that some row no longer matched, not which. The throw leaves the queue as it
    // was, with rows of earlier statements still in it.
    if (update.RowCount(what) != static_cast<std::int64_t>(rows))
      throw StoreError(kBusy, "a row of " + tables_.ShapeOf(file).name + " in " +
                                  tables_.ConnectionOf(file).Shown() +
                                  " was changed by another program while Quellat wrote it; run again");
    for (std::size_t i = 0; i < rows; ++i) Noted(queue[first + i]);
    first += rows;
  }
  queue.clear();
  queuedIdentities_[IndexOf(file)].clear();
}

void WriteQueue::BeginMember() {
  memberWritten_.clear();
  inMember_ = true;
}

void WriteQueue::EndMember(bool keep) {
  // Queued changes must be in the tables before they can be reversed; the flush also sends those
  // of other members.
  if (!keep && !memberWritten_.empty()) {
    Flush(BillingFile::Daily);
    Flush(BillingFile::Master);
    // Newest first, so a row written twice ends at its first value: 10 to 20 to 30 goes back to
    // 20, then to 10.
    for (auto it = memberWritten_.rbegin(); it != memberWritten_.rend(); ++it) {
      RowChange back = **it;
      std::swap(back.oldValues, back.newValues);
      if (!WriteNow(back))
        throw StoreError(
            kError, "a row of " + tables_.ShapeOf(back.file).name + " could not be given back its values");
    }
  }
  memberWritten_.clear();
  inMember_ = false;
}

void WriteQueue::ForgetWritten(BillingFile file) {
  written_[IndexOf(file)].clear();
  if (file == BillingFile::Daily) writtenAccounts_.clear();
}

// The written identities and accounts outlast the scope; ForgetWritten empties those.
void WriteQueue::Clear() {
  for (std::size_t f = 0; f < 2; ++f) {
    queued_[f].clear();
    queuedIdentities_[f].clear();
    verified_[f].clear();
  }
  memberWritten_.clear();
  inMember_ = false;
}

// One row now; false when it does not hold the change's key.
bool WriteQueue::WriteNow(const RowChange& change) {
  Statement& update = Update(change.file, 1);
  BindChange(update, 0, change);
  const std::string what = "writing a row of " + tables_.ShapeOf(change.file).name;
  update.Execute(what);
  const bool written = update.RowCount(what) == 1;
  if (written) Noted(change);
  return written;
}

// Identity, key, new values: the order must match the parameters of CheckedUpdate. Old values are
// not bound, so they play no part in the check.
void WriteQueue::BindChange(Statement& update, std::size_t first, const RowChange& change) const {
  update.BindAll(first, change.identity);
  update.BindAll(first + change.identity.size(), change.key);
  update.BindAll(first + change.identity.size() + change.key.size(), change.newValues);
}

// Rows given back their old values are noted too. The account is read from the first key field, so
// armonthly's key must begin with it.
void WriteQueue::Noted(const RowChange& change) {
  written_[IndexOf(change.file)].insert(KeyOf(change.identity));
  if (change.file == BillingFile::Daily && !change.key.empty())
    if (const auto account = NumberReadOf(change.key.front())) writtenAccounts_.insert(*account);
}

Statement& WriteQueue::Update(BillingFile file, std::size_t rows) const {
  return tables_.ConnectionOf(file).Prepared(
      tables_.dialect().CheckedUpdate(tables_.ShapeOf(file), KeyFieldsOf(file), FieldsOf(file), rows));
}

}  // namespace quellat::ledger::odbc
