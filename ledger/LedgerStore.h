#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ledger/BillingRows.h"
#include "ledger/ReadPrint.h"
#include "ledger/RunMode.h"

namespace quellat::ledger {

// The billing data as the run uses it: members and their ledger entries are read without
// a write lock, and finished plans are written in short checked batches, so that the
// billing system keeps working beside a run. Every method throws StoreError.
class LedgerStore {
 public:
  virtual ~LedgerStore() = default;

  // The ar rows that `selectionSql`, a "select * from ar ..." text of the billing layout,
  // selects, in the store's order.
  virtual std::vector<SelectedMember> SelectMembers(const std::string& selectionSql) = 0;
  // The ar rows whose acctnumber equals `account`, in the store's order.
  virtual std::vector<MemberRow> SelectAccount(double account) = 0;
  // The ar row at `identity` as it is now; none when no row is there. With `print`, what
  // was read, for StillAsRead.
  virtual std::optional<MemberRow> ReadMember(const RowIdentity& identity, ReadPrint* print = nullptr) = 0;
  // The member's entries dated from `startDate` to `cutoffDate`, both included, by date;
  // in the Single variant without those whose architnum begins with "*". Entries of one
  // date come in the store's order. With `print`, what was read, for StillAsRead.
  virtual std::vector<LedgerEntry> ReadEntries(double account, std::int32_t startDate, double cutoffDate,
                                               LedgerWalkVariant variant, ReadPrint* print = nullptr) = 0;
  // The key and the written fields (FieldsOf(file)) of a row as they are now; none when
  // no row is at `identity`.
  struct StoredRow {
    std::vector<FieldValue> key;
    std::vector<FieldValue> values;
  };
  virtual std::optional<StoredRow> ReadRow(BillingFile file, const RowIdentity& identity) = 0;
  // False when the ledger has no index led by armemberacctnum: runs work, more slowly.
  virtual bool HasLedgerIndex() const = 0;
  // How many accounts have ledger entries dated from `startDate` to `cutoffDate` while no
  // ar row holds their number (compared as numbers); no run touches their entries.
  virtual std::int64_t CountAccountsWithoutMember(std::int32_t startDate, double cutoffDate) = 0;
  // `handler` is called, on the thread of the waiting call, when a statement must wait for
  // another program's lock on a file: once per wait, before the waiting starts.
  virtual void OnLockWait(std::function<void(BillingFile)> handler) = 0;
  // True when a write locks whole files, so that another program gets in only while the
  // files are free; a server's row locks keep no one else waiting.
  virtual bool LocksWholeFiles() const { return true; }
  // True when a commit waits for the disk (a rollback journal's): every program's commit
  // takes that long, and a write of the run may hold the files longer for it.
  virtual bool CommitsWaitForTheDisk() const { return false; }

  // A further store of this kind on connections of its own, for reads only (SelectMembers,
  // ReadMember, ReadEntries, ReadsAhead), used on one thread of its own beside this one;
  // none when the store has no such readers. A reader's prints are checked by this store.
  // It must be closed or dropped before this store closes.
  virtual std::unique_ptr<LedgerStore> OpenReader() { return nullptr; }
  // The members to be read next, in the order they will be read: a store may read ahead.
  virtual void ReadsAhead(const std::vector<SelectedMember>&) {}
  // How many of other programs' commits this store (and its readers, which share the
  // count) has seen so far; taken before a plan's reads (MemberReads::othersSeen).
  virtual std::uint64_t OthersSeen() const { return 0; }

  // What is read after this is what the next BeginWrite checks for changes.
  virtual void MarkReads() = 0;
  // Takes the write lock of both files, waiting out a short lock of another program.
  // True when no other program has changed either file since MarkReads; false when one
  // has, and then whatever a plan was computed from must be read again (reads now see
  // the files as they stay until the commit).
  virtual bool BeginWrite() = 0;

  // A checked write, in three steps. BeginSnapshot: one state of both files, as it stays
  // until LockForWrite, without a write lock (on the files a read transaction; on a
  // server the write's own snapshot). StillAsRead, within it: for each member, false when
  // what its plan was read from reads otherwise now (prints, or for a plan without prints
  // its rows' keys and old values). LockForWrite: takes both write locks; false when
  // another program committed after the snapshot or holds a lock, and then the write is
  // abandoned and begins again with a new snapshot. Once it gives true, Write and Commit
  // follow as after BeginWrite. A sale committed after a check is thus never missed: the
  // lock is refused, or the snapshot already held it.
  virtual void BeginSnapshot() = 0;
  virtual std::vector<bool> StillAsRead(const std::vector<ReadCheck>& checks, const LedgerRange& range) = 0;
  virtual bool LockForWrite() = 0;
  // Within a write: the writes of one member are kept or undone together; undone, its
  // rows written so far get back their old values exactly. The changes written within a
  // member must stay alive until EndMember.
  virtual void BeginMember() = 0;
  virtual void EndMember(bool keep) = 0;
  // Writes the change's new values into its row if the row still holds the change's key.
  // False, with nothing written, when it does not (gone, replaced, renumbered).
  virtual bool Write(const RowChange& change) = 0;
  // Within a write: writes the rows of each member of `changes` but those in `skip`, a
  // member's rows kept or undone together (as BeginMember, Write, EndMember do); gives
  // the members whose rows did not all hold their keys, which are then as they were.
  // A member's rows lie together in `changes`, which must stay alive until the commit.
  virtual std::vector<std::int64_t> WriteMembers(const std::vector<JournaledChange>& changes,
                                                 const std::vector<std::int64_t>& skip);
  // Stores the writes of one file; a write ends when both are committed or abandoned.
  virtual void Commit(BillingFile file) = 0;
  // Undoes what is not committed yet and releases the locks. Never throws.
  virtual void AbandonWrite() noexcept = 0;
  // Work the files have pending that needs no lock (moving the WAL into the file); on the
  // files it is handed to a thread of the store's own and does not wait.
  virtual void Tidy() = 0;

  virtual void Close() = 0;
};

// True when each of `rows` still holds its key and its old values (HoldsValue: the same
// value, or the same number in another stored form), as `store` reads the rows now.
bool RowsStillHold(LedgerStore& store, const std::vector<const RowChange*>& rows);

// One write of both files: taken at construction (BeginWrite), committed daily.mdb first
// and master2.mdb second, and abandoned when it goes out of scope before that, an
// exception unwinding it included. Nothing but the writes belongs inside it: no journal
// write, no question to the operator.
//
// A checked write (WriteScope::Checked) begins with a snapshot instead (BeginSnapshot):
// Check, then Lock, which gives false when the write must begin again.
class WriteScope {
 public:
  struct Checked {};

  explicit WriteScope(LedgerStore& store) : store_(store), unchanged_(store.BeginWrite()) {}
  WriteScope(LedgerStore& store, Checked) : store_(store), locked_(false) { store.BeginSnapshot(); }
  ~WriteScope() {
    if (!done_) store_.AbandonWrite();
  }
  WriteScope(const WriteScope&) = delete;
  WriteScope& operator=(const WriteScope&) = delete;

  // False when another program changed a file since MarkReads (BeginWrite).
  bool Unchanged() const { return unchanged_; }
  // Within a checked write, before Lock: StillAsRead.
  std::vector<bool> Check(const std::vector<ReadCheck>& checks, const LedgerRange& range) {
    return store_.StillAsRead(checks, range);
  }
  // Takes the write locks of a checked write; false, with the scope abandoned, when
  // another program committed since the snapshot or holds a lock.
  bool Lock() {
    locked_ = store_.LockForWrite();
    if (!locked_) done_ = true;
    return locked_;
  }
  // Commits both files; `afterEach`, when given, is told of each file once it is committed.
  void Commit(const std::function<void(BillingFile)>& afterEach = {}) {
    if (!locked_) throw std::logic_error("a checked write commits only once it holds its locks");
    for (BillingFile file : {BillingFile::Daily, BillingFile::Master}) {
      store_.Commit(file);
      if (afterEach) afterEach(file);
    }
    done_ = true;
  }
  // Undoes what is not committed and releases the locks.
  void Abandon() noexcept {
    if (!done_) store_.AbandonWrite();
    done_ = true;
  }

 private:
  LedgerStore& store_;
  bool unchanged_ = true;
  bool locked_ = true;
  bool done_ = false;
};

}  // namespace quellat::ledger
