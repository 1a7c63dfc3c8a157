#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ledger/BillingRows.h"
#include "ledger/odbc/TableReads.h"

namespace quellat::ledger::odbc {

// Outside a write, the members of the last selection and their ledgers are read kAhead at
// a time, in the selection's order, and handed out one by one: a run's reads cost one
// round trip per kAhead members. What is handed out leaves the cache, so that a member
// read again is read anew.
class ReadAhead {
 public:
  // `reads` must outlive this.
  explicit ReadAhead(TableReads& reads) : reads_(reads) {}

  // A new selection, whose members are read ahead in this order; forgets all read ahead.
  void Select(const std::vector<SelectedMember>& members);
  // The ar row at `identity`, read with the selection's next kAhead members when not read
  // yet; none when no row is there.
  std::optional<ReadMemberRow> TakeMember(const RowIdentity& identity);
  // The member's ledger in `range`, read with the ledgers of the selection's next kAhead
  // members when not read yet. A range other than the last one's forgets the ledgers
  // read ahead.
  ReadLedger TakeLedger(double account, const LedgerRange& range);

  // Forgets the members at these identities (KeyOf), the ledgers of these accounts, all.
  void ForgetMembers(const std::unordered_set<std::string>& identities);
  void ForgetLedgers(const std::unordered_set<double>& accounts);
  void Clear();

 private:
  struct Selected {
    RowIdentity identity;
    std::optional<double> account;
  };

  void ReadMembersAhead(const RowIdentity& identity);
  void ReadLedgersAhead(double account, const LedgerRange& range);

  TableReads& reads_;
  std::vector<Selected> selection_;
  std::unordered_map<std::string, std::size_t> selectionAt_;
  std::unordered_map<std::string, ReadMemberRow> members_;
  std::unordered_map<double, ReadLedger> ledgers_;
  LedgerRange ledgerRange_;
};

}  // namespace quellat::ledger::odbc
