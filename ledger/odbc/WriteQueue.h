#pragma once

#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ledger/BillingRows.h"
#include "ledger/odbc/StoreTables.h"

namespace quellat::ledger::odbc {

// The writes of one write scope. A change to a row whose key is known to hold (Verified)
// is queued, and the queue of a file is sent in a few checked updates (the Dialect's
// CheckedUpdate, largest first) when the file is next read, committed, or written a row
// that is not verified; any other change is written at once. A member's writes are given
// back their old values together when the member is not kept.
class WriteQueue {
 public:
  // `tables` must outlive this.
  explicit WriteQueue(const StoreTables& tables) : tables_(tables) {}

  // Within this write, the row of `file` at `identity` (KeyOf) holds `key`.
  void Verified(BillingFile file, std::string identity, std::vector<FieldValue> key);
  // Writes or queues `change`, which must stay alive until EndMember when written within a
  // member; false, with nothing written, when its row does not hold its key. Throws
  // StoreError, kBusy when a queued row was changed by another program before it was sent.
  bool Write(const RowChange& change);
  // Sends the changes queued for `file`.
  void Flush(BillingFile file);
  void BeginMember();
  // Not kept: the member's rows written so far get back their old values.
  void EndMember(bool keep);

  // The identities (KeyOf) of the rows of `file` written since ForgetWritten, and the
  // accounts whose armonthly rows were.
  const std::unordered_set<std::string>& Written(BillingFile file) const { return written_[IndexOf(file)]; }
  const std::unordered_set<double>& WrittenAccounts() const { return writtenAccounts_; }
  void ForgetWritten(BillingFile file);

  // Ends the write scope: forgets what is queued and verified, and the member.
  void Clear();

 private:
  bool WriteNow(const RowChange& change);
  void BindChange(Statement& update, std::size_t first, const RowChange& change) const;
  void Noted(const RowChange& change);
  Statement& Update(BillingFile file, std::size_t rows) const;

  const StoreTables& tables_;
  // [0] daily, [1] master.
  std::array<std::unordered_map<std::string, std::vector<FieldValue>>, 2> verified_;
  std::array<std::vector<RowChange>, 2> queued_;
  std::array<std::unordered_set<std::string>, 2> queuedIdentities_;
  std::array<std::unordered_set<std::string>, 2> written_;
  std::unordered_set<double> writtenAccounts_;
  std::vector<const RowChange*> memberWritten_;
  bool inMember_ = false;
};

}  // namespace quellat::ledger::odbc
