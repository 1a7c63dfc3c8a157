#pragma once

#include <functional>
#include <memory>

#include "ledger/Journal.h"
#include "ledger/LedgerStore.h"
#include "ledger/RunLock.h"

namespace quellat::ledger {

// The billing tables and the journal beside them, opened together: they may share a
// database, and then one connection, so that the journal's own commits are never taken
// for another program's change of the billing data.
struct Backend {
  // Taken before anything else is opened, and dropped last: while it is held no other
  // Quellat runs, undoes or mends on these billing data. None when not asked for, and when
  // another Quellat holds it: the store and journal are then open only to say so.
  std::unique_ptr<RunLock> lock;
  std::unique_ptr<LedgerStore> store;  // none when not asked for
  std::unique_ptr<Journal> journal;    // none when not asked for
  bool journalSharesDaily = false;     // the journal's tables live in daily's database
  // What the billing data is, as a run records it: the folder of the files, or the
  // databases with their passwords masked.
  std::string billing;

  // Closes the store; the journal closes when it goes.
  void Close() {
    if (store) store->Close();
  }
};

// What a program opens of a backend: history the journal alone; a preview the store
// alone, read-only (StoreReadOnly: on the files nothing is written, moved or deleted, so
// that a user who may only read them can preview; a server's store is opened as Store); a
// run, an undo or a mending both, with the run lock.
enum class BackendParts { Store, Journal, StoreAndJournal, StoreReadOnly };

inline bool WantsStore(BackendParts parts) { return parts != BackendParts::Journal; }
inline bool WantsJournal(BackendParts parts) {
  return parts == BackendParts::Journal || parts == BackendParts::StoreAndJournal;
}

// Opens what `parts` names of one backend. Throws StoreError naming what cannot be opened.
using BackendOpener = std::function<Backend(BackendParts)>;

}  // namespace quellat::ledger
