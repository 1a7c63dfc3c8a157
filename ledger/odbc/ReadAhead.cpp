/*
 * Serves single reads of members and ledgers from two caches that are filled in batches along the
 * order of the last selection. A Take call looks in its cache, on a miss runs one query for the
 * wanted row and those that follow it in the selection, then moves the result out. The Forget
 * calls and Clear drop what a write or another program may have made stale.
 */
#include "ledger/odbc/ReadAhead.h"

#include <algorithm>

namespace quellat::ledger::odbc {

void ReadAhead::Select(const std::vector<SelectedMember>& members) {
  selection_.clear();
  selectionAt_.clear();
  for (const SelectedMember& member : members) {
    // emplace keeps the first position of an identity that is selected twice.
    selectionAt_.emplace(KeyOf(member.identity), selection_.size());
    selection_.push_back({member.identity, NumberReadOf(member.acctnumber)});
  }
  Clear();
}

std::optional<ReadMemberRow> ReadAhead::TakeMember(const RowIdentity& identity) {
  const std::string key = KeyOf(identity);
  auto cached = members_.find(key);
  if (cached == members_.end()) {
    ReadMembersAhead(identity);
    cached = members_.find(key);
  }
  if (cached == members_.end()) return std::nullopt;
  ReadMemberRow member = std::move(cached->second);
  members_.erase(cached);
  return member;
}

ReadLedger ReadAhead::TakeLedger(double account, const LedgerRange& range) {
  // The cache is keyed by account alone, so ledgers of another range must go before the lookup.
  if (!(range == ledgerRange_)) ledgers_.clear();
  ledgerRange_ = range;
  auto cached = ledgers_.find(account);
  if (cached == ledgers_.end()) {
    ReadLedgersAhead(account, range);
    cached = ledgers_.find(account);
  }
  ReadLedger ledger = std::move(cached->second);
  ledgers_.erase(cached);
  return ledger;
}

void ReadAhead::ForgetMembers(const std::unordered_set<std::string>& identities) {
  for (const std::string& identity : identities) members_.erase(identity);
}

void ReadAhead::ForgetLedgers(const std::unordered_set<double>& accounts) {
  for (double account : accounts) ledgers_.erase(account);
}

// The selection itself stays, so later reads still go ahead in its order.
void ReadAhead::Clear() {
  members_.clear();
  ledgers_.clear();
}

// The ar rows of the selection from `identity` on, in one query.
void ReadAhead::ReadMembersAhead(const RowIdentity& identity) {
  std::vector<RowIdentity> wanted;
  const auto at = selectionAt_.find(KeyOf(identity));
  if (at != selectionAt_.end()) {
    for (std::size_t i = at->second; i < selection_.size() && wanted.size() < kAhead; ++i)
      wanted.push_back(selection_[i].identity);
  } else {
    wanted.push_back(identity);
  }
  const StoreTables& tables = reads_.Tables();
  // Only two lengths of list are used, so at most two SQL texts are prepared here. A shorter batch
  // fills its spare places with its last identity: with 3 wanted, places 3 and up repeat
  // wanted[2], which adds no rows to an IN list.
  const std::size_t count = wanted.size() == 1 ? 1 : kAhead;
  Statement& select = tables.Master().Prepared(reads_.MemberSelect() + " where " +
                                               tables.IdentityIn(BillingFile::Master, count));
  const std::size_t width = tables.Members().identity.size();
  for (std::size_t i = 0; i < count; ++i) select.BindAll(i * width, wanted[std::min(i, wanted.size() - 1)]);
  for (ReadMemberRow& member : reads_.ReadMembers(select, "the members' rows in ar")) {
    // The key comes from the identity as read back, which must encode like the one asked for, or
    // TakeMember finds nothing.
    std::string key = KeyOf(member.row.identity);
    members_[std::move(key)] = std::move(member);
  }
}

// The entries of the selection's members from `account` on, in one query.
void ReadAhead::ReadLedgersAhead(double account, const LedgerRange& range) {
  std::vector<double> accounts = {account};
  for (std::size_t i = 0; i < selection_.size(); ++i) {
    // A member without an account number never matches. An account outside the selection is read
    // alone.
    if (selection_[i].account != account) continue;
    // Members may share an account: from 5 in the selection 5, 7, 5, 9 the query asks for 5, 7, 9.
    std::unordered_set<double> taken = {account};
    for (std::size_t j = i + 1; j < selection_.size() && accounts.size() < kAhead; ++j)
      if (selection_[j].account && taken.insert(*selection_[j].account).second)
        accounts.push_back(*selection_[j].account);
    break;
  }
  for (auto& [number, ledger] : reads_.ReadLedgers(accounts, range)) ledgers_[number] = std::move(ledger);
}

}  // namespace quellat::ledger::odbc
