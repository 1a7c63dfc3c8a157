#include "recalc/MemberTransaction.h"

#include "ledger/StoreError.h"

namespace quellat::recalc {

MemberTransaction::MemberTransaction(ledger::Database& master, ledger::Database& daily,
                                     std::chrono::milliseconds interval)
    : master_(master), daily_(daily), interval_(interval) {}

MemberTransaction::~MemberTransaction() {
  if (!open_) return;
  for (ledger::Database* db : {&daily_, &master_}) {
    try {
      if (db->InTransaction()) db->Rollback();
    } catch (const ledger::StoreError&) {
      // The run is failing already; closing the file rolls back what is left.
    }
  }
}

void MemberTransaction::BeginMember() {
  if (open_) return;
  master_.BeginTrans();
  try {
    daily_.BeginTrans();
  } catch (const ledger::StoreError&) {
    master_.Rollback();
    throw;
  }
  open_ = true;
  began_ = std::chrono::steady_clock::now();
}

void MemberTransaction::EndMember() {
  if (open_ && std::chrono::steady_clock::now() - began_ >= interval_) Commit();
}

void MemberTransaction::Commit() {
  if (!open_) return;
  // The entries first: should the second commit fail, a re-run mends the member.
  daily_.CommitTrans();
  master_.CommitTrans();
  open_ = false;
}

}  // namespace quellat::recalc
