#include "ledger/odbc/OdbcStore.h"

#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "ledger/LedgerQueries.h"
#include "ledger/StoreError.h"
#include "ledger/odbc/ChangeCheck.h"
#include "ledger/odbc/OdbcConnection.h"
#include "ledger/odbc/ReadAhead.h"
#include "ledger/odbc/StoreTables.h"
#include "ledger/odbc/TableReads.h"
#include "ledger/odbc/WriteQueue.h"

namespace quellat::ledger {
namespace {

using odbc::Connection;
using odbc::KeyOf;
using odbc::SqlList;
using odbc::Statement;
using odbc::TableShape;

// A lock of another program is waited for this long before the operator is told, and at
// most as long as the SQLite files wait for one.
constexpr std::chrono::milliseconds kFirstLockWait{100};
constexpr std::chrono::milliseconds kLockWait{5000};

bool Contains(std::string_view text, std::string_view words) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find(words) != std::string::npos;
}

// The store on any engine the Dialect speaks. Reads take no write lock: outside a write
// the members of a selection and their ledgers are read ahead (ReadAhead), and what is
// handed out is noted for the ChangeCheck. BeginWrite begins a write on both files, asks
// the check whether anything read has changed meanwhile, and then knows the key of every
// row read to hold, so that their changes are queued and sent in few statements
// (WriteQueue); a row read within the write is read as it stays until the commit (the
// Dialect's ForUpdate).
class OdbcStore final : public LedgerStore {
 public:
  OdbcStore(std::shared_ptr<Connection> master, std::shared_ptr<Connection> daily, ConnectAgain connectAgain,
            bool reader = false)
      : tables_(std::move(master), std::move(daily)),
        check_(odbc::MakeChangeCheck(tables_)),
        reads_(tables_, check_->VersionColumn()),
        ahead_(reads_),
        queue_(tables_),
        connectAgain_(std::move(connectAgain)),
        reader_(reader) {}

  ~OdbcStore() override { AbandonWrite(); }

  bool LocksWholeFiles() const override { return Dialect().LocksWholeFiles(); }

  // On a server a reader is a connection more to each database; SQLite files reached
  // through ODBC are read on the store's own.
  std::unique_ptr<LedgerStore> OpenReader() override {
    if (reader_ || !connectAgain_ || Versioned() == false) return nullptr;
    auto [master, daily] = connectAgain_();
    return std::make_unique<OdbcStore>(std::move(master), std::move(daily), ConnectAgain(), true);
  }

  void ReadsAhead(const std::vector<SelectedMember>& members) override { ahead_.Select(members); }

  std::uint64_t OthersSeen() const override { return othersSeen_; }

  std::vector<SelectedMember> SelectMembers(const std::string& selectionSql) override {
    const TableShape& members = tables_.Members();
    std::string rest = Dialect().InEngineSql(SelectionAfterTable(selectionSql, "ar"));
    if (!Contains(rest, "order by")) rest += " order by " + SqlList(members.identity);
    Statement& select =
        tables_.Master().Prepared("select " + SqlList(members.identity) + ", " +
                                  members.Field(ar::acctnumber) + " from " + members.name + " " + rest);
    FlushIfWriting(BillingFile::Master);
    select.Execute(selectionSql);
    std::vector<SelectedMember> selected;
    const int ids = static_cast<int>(members.identity.size());
    while (select.Fetch(selectionSql)) {
      SelectedMember& member = selected.emplace_back();
      for (int i = 0; i < ids; ++i) member.identity.push_back(select.Value(i, selectionSql));
      member.acctnumber = select.Value(ids, selectionSql);
    }
    ahead_.Select(selected);
    return selected;
  }

  std::vector<MemberRow> SelectAccount(double account) override {
    const TableShape& members = tables_.Members();
    if (members.HoldsOnlyWholeNumbers(ar::acctnumber) && account != std::trunc(account)) return {};
    FlushIfWriting(BillingFile::Master);
    Statement& select =
        tables_.Master().Prepared(reads_.MemberSelect() + " where " + members.Field(ar::acctnumber) + " = " +
                                  Dialect().Parameter(members.TypeOf(ar::acctnumber)));
    select.Bind(0, odbc::NumberValue(account));
    std::vector<MemberRow> found;
    for (odbc::ReadMemberRow& row : reads_.ReadMembers(select, "the member's row in ar")) {
      NoteMember(row);
      found.push_back(std::move(row.row));
    }
    return found;
  }

  std::optional<MemberRow> ReadMember(const RowIdentity& identity, ReadPrint* print) override {
    std::optional<odbc::ReadMemberRow> read = ReadMemberRow(identity);
    std::optional<MemberRow> member;
    if (read) member = std::move(read->row);
    if (print)
      *print = Versioned() ? VersionPrint(read ? read->version : FieldValue()) : MemberPrintOf(member);
    return member;
  }

  std::optional<odbc::ReadMemberRow> ReadMemberRow(const RowIdentity& identity) {
    if (!writing_) {
      std::optional<odbc::ReadMemberRow> member = ahead_.TakeMember(identity);
      if (!member) return std::nullopt;
      NoteMember(*member);
      return member;
    }
    FlushIfWriting(BillingFile::Master);
    Statement& select = tables_.Master().Prepared(reads_.MemberSelect() + " where " +
                                                  tables_.IdentityIn(BillingFile::Master, 1) +
                                                  std::string(Dialect().ForUpdate()));
    select.BindAll(0, identity);
    std::vector<odbc::ReadMemberRow> rows = reads_.ReadMembers(select, "a member's row in ar");
    if (rows.empty()) return std::nullopt;
    NoteMember(rows.front());
    queue_.Verified(BillingFile::Master, KeyOf(identity), {rows.front().row.acctnumber});
    return std::move(rows.front());
  }

  std::vector<LedgerEntry> ReadEntries(double account, std::int32_t startDate, double cutoffDate,
                                       LedgerWalkVariant variant, ReadPrint* print) override {
    odbc::ReadLedger ledger = ReadLedger(account, {startDate, cutoffDate, variant});
    if (print) *print = Versioned() ? FingerprintPrint(ledger.fingerprint) : LedgerPrintOf(ledger.entries);
    return std::move(ledger.entries);
  }

  odbc::ReadLedger ReadLedger(double account, const LedgerRange& range) {
    if (!writing_) {
      odbc::ReadLedger ledger = ahead_.TakeLedger(account, range);
      // A reader writes nothing: what it read is checked by the store, by its prints.
      if (reader_) return ledger;
      check_->NoteLedger(account, range, ledger.fingerprint);
      for (const LedgerEntry& entry : ledger.entries)
        if (!entry.identity.empty())
          entriesRead_.push_back(
              {entry.identity, {entry.armemberacctnum, entry.architdate, entry.architnum}});
      return ledger;
    }
    FlushIfWriting(BillingFile::Daily);
    std::unordered_map<double, odbc::ReadLedger> read = reads_.ReadLedgers({account}, range);
    odbc::ReadLedger& ledger = read[account];
    // Read within the write: the rows stay as read until the commit, or fail the write.
    for (const LedgerEntry& entry : ledger.entries)
      if (!entry.identity.empty())
        queue_.Verified(BillingFile::Daily, KeyOf(entry.identity),
                        {entry.armemberacctnum, entry.architdate, entry.architnum});
    return std::move(ledger);
  }

  std::optional<StoredRow> ReadRow(BillingFile file, const RowIdentity& identity) override {
    FlushIfWriting(file);
    const TableShape& shape = tables_.ShapeOf(file);
    std::vector<std::string> columns;
    for (std::string_view field : KeyFieldsOf(file)) columns.push_back(shape.Field(field));
    for (std::string_view field : FieldsOf(file)) columns.push_back(shape.Field(field));
    Statement& select = tables_.ConnectionOf(file).Prepared(
        "select " + SqlList(columns) + " from " + shape.name + " where " + tables_.IdentityIn(file, 1) +
        (writing_ ? std::string(Dialect().ForUpdate()) : ""));
    select.BindAll(0, identity);
    const std::string what = "reading a row of " + shape.name;
    select.Execute(what);
    if (!select.Fetch(what)) return std::nullopt;
    StoredRow row;
    const int keys = static_cast<int>(KeyFieldsOf(file).size());
    for (int i = 0; i < keys; ++i) row.key.push_back(select.Value(i, what));
    for (int i = keys; i < select.Columns(); ++i) row.values.push_back(select.Value(i, what));
    while (select.Fetch(what)) {
    }
    if (writing_) queue_.Verified(file, KeyOf(identity), row.key);
    return row;
  }

  bool HasLedgerIndex() const override { return tables_.HasLedgerIndex(); }

  std::int64_t CountAccountsWithoutMember(std::int32_t startDate, double cutoffDate) override {
    // Two queries, not a join: the two tables may be in different databases.
    const TableShape& members = tables_.Members();
    const TableShape& entries = tables_.Entries();
    std::unordered_set<double> numbers;
    const std::string what = "reading the account numbers of ar";
    Statement& distinct = tables_.Master().Prepared("select distinct " + members.Field(ar::acctnumber) +
                                                    " from " + members.name);
    distinct.Execute(what);
    while (distinct.Fetch(what))
      if (const auto number = NumberReadOf(distinct.Value(0, what))) numbers.insert(*number);
    const std::string inRange = "reading the accounts of armonthly";
    Statement& accounts =
        tables_.Daily().Prepared("select distinct " + entries.Field(armonthly::armemberacctnum) + " from " +
                                 entries.name + " where " + entries.Field(armonthly::architdate) +
                                 " between " + tables_.DateParameter() + " and " + tables_.DateParameter());
    accounts.Bind(0, FieldValue::Integer(startDate));
    accounts.Bind(1, tables_.CutoffValue(cutoffDate));
    accounts.Execute(inRange);
    std::int64_t count = 0;
    while (accounts.Fetch(inRange)) {
      const std::optional<double> number = NumberReadOf(accounts.Value(0, inRange));
      if (number && !numbers.contains(*number)) ++count;
    }
    return count;
  }

  void OnLockWait(std::function<void(BillingFile)> handler) override { lockWait_ = std::move(handler); }

  void MarkReads() override {
    membersRead_.clear();
    entriesRead_.clear();
    if (check_->MarkReads()) ahead_.Clear();  // read ahead before another program's commit
  }

  bool BeginWrite() override {
    Connection& master = tables_.Master();
    Connection& daily = tables_.Daily();
    bool unchanged = true;
    std::chrono::milliseconds wait = kFirstLockWait;
    for (int attempt = 0;; ++attempt) {
      try {
        for (BillingFile file : {BillingFile::Daily, BillingFile::Master}) {
          Connection& connection = tables_.ConnectionOf(file);
          connection.ForgetState();
          Dialect().BeginWrite(connection, file == BillingFile::Master ? "taking the write lock of master2"
                                                                       : "taking the write lock of daily");
          open_[odbc::IndexOf(file)] = true;
        }
        writing_ = true;
        Dialect().WaitForLocks(master, wait);
        Dialect().WaitForLocks(daily, kLockWait);
        unchanged = check_->Unchanged() && unchanged;
        Dialect().WaitForLocks(master, kLockWait);
        break;
      } catch (const StoreError&) {
        const std::string state = master.LastState().empty() ? daily.LastState() : master.LastState();
        AbandonWrite();
        if (attempt >= 3) throw;
        if (Dialect().LockedByAnother(state) && wait == kFirstLockWait) {
          // Another program holds a member's row: the operator hears of it, then the wait.
          if (lockWait_) lockWait_(BillingFile::Master);
          wait = kLockWait;
        } else if (Dialect().ChangedMeanwhile(state)) {
          unchanged = false;  // a locked row was changed meanwhile: a new snapshot sees it
        } else {
          throw;
        }
      }
    }
    if (unchanged) {
      // Every row read since MarkReads is as it was: its key is known to hold.
      for (const auto& [key, acctnumber] : membersRead_)
        queue_.Verified(BillingFile::Master, key, {acctnumber});
      for (const EntryRead& entry : entriesRead_)
        queue_.Verified(BillingFile::Daily, KeyOf(entry.identity), entry.key);
    } else {
      ahead_.Clear();  // what was read ahead may be as old as what changed
    }
    return unchanged;
  }

  // On a server the snapshot is the write's own REPEATABLE READ transaction: a row that
  // another program changes after it fails the write (40001) rather than being
  // overwritten, and a sale committed after it commits as if this write had come first,
  // reading nothing the write changes. On SQLite files it is a read transaction, whose
  // write lock is refused once another program has committed after it.
  void BeginSnapshot() override {
    if (reader_) throw StoreError(kMisuse, "a reader of the billing tables does not write");
    restart_ = false;
    checkedMembers_.clear();
    checkedAccounts_.clear();
    try {
      for (BillingFile file : {BillingFile::Daily, BillingFile::Master}) {
        Connection& connection = tables_.ConnectionOf(file);
        connection.ForgetState();
        Dialect().BeginRead(connection, "beginning a write");
        open_[odbc::IndexOf(file)] = true;
      }
      writing_ = true;
      if (Versioned()) {
        Dialect().WaitForLocks(tables_.Master(), snapshotWait_);
        Dialect().WaitForLocks(tables_.Daily(), kLockWait);
      } else if (check_->MarkReads()) {
        ++othersSeen_;
      }
    } catch (const StoreError&) {
      AbandonWrite();
      throw;
    }
  }

  std::vector<bool> StillAsRead(const std::vector<ReadCheck>& checks, const LedgerRange& range) override {
    std::vector<bool> same(checks.size(), true);
    if (restart_) return same;
    try {
      std::vector<odbc::ChangeCheck::MemberVersions> versions;
      std::vector<std::size_t> versioned;
      for (std::size_t i = 0; i < checks.size(); ++i) {
        const ReadCheck& check = checks[i];
        if (!check.rows.empty()) {
          same[i] = RowsStillHold(*this, check.rows);
        } else if (Versioned()) {
          versions.push_back({check.member,
                              check.account,
                              VersionOf(check.reads.member),
                              {check.reads.ledger.rows, static_cast<std::int64_t>(check.reads.ledger.a),
                               static_cast<std::int64_t>(check.reads.ledger.b)}});
          versioned.push_back(i);
        } else if (check.reads.othersSeen == 0 || check.reads.othersSeen < othersSeen_) {
          ReadPrint member;
          ReadPrint ledger;
          ReadMember(check.member, &member);
          same[i] = member == check.reads.member &&
                    (ReadEntries(check.account, range.start, range.cutoff, range.variant, &ledger),
                     ledger == check.reads.ledger);
        }
      }
      if (!versions.empty()) {
        const std::vector<bool> now = check_->Same(versions, range);
        for (std::size_t j = 0; j < now.size(); ++j) same[versioned[j]] = now[j];
      }
      snapshotWait_ = kFirstLockWait;
    } catch (const StoreError&) {
      const std::string state =
          tables_.Master().LastState().empty() ? tables_.Daily().LastState() : tables_.Master().LastState();
      const bool locked = Dialect().LockedByAnother(state);
      if (!locked && !Dialect().ChangedMeanwhile(state)) throw;
      // Another program holds a member's row, or changed one after the snapshot: the
      // write begins again, after the operator hears of a lock.
      if (locked && snapshotWait_ == kFirstLockWait) {
        if (lockWait_) lockWait_(BillingFile::Master);
        snapshotWait_ = kLockWait;
      } else if (locked) {
        throw;
      }
      restart_ = true;
      return same;
    }
    for (std::size_t i = 0; i < checks.size(); ++i)
      if (same[i]) {
        checkedMembers_.insert(KeyOf(checks[i].member));
        checkedAccounts_.insert(checks[i].account);
      }
    return same;
  }

  bool LockForWrite() override {
    if (restart_) {
      AbandonWrite();
      return false;
    }
    if (Versioned()) return true;  // a server locks rows as it reads and writes them
    for (BillingFile file : {BillingFile::Daily, BillingFile::Master}) {
      const TableShape& shape = tables_.ShapeOf(file);
      const std::string first = shape.Field(FieldsOf(file).front());
      try {
        tables_.ConnectionOf(file).Execute(
            "update " + shape.name + " set " + first + " = " + first + " where 0", "taking the write lock");
      } catch (const StoreError& error) {
        AbandonWrite();
        if (error.Number() == kBusy) return false;
        throw;
      }
    }
    return true;
  }

  void BeginMember() override { queue_.BeginMember(); }
  void EndMember(bool keep) override { queue_.EndMember(keep); }

  bool Write(const RowChange& change) override {
    if (!writing_) throw StoreError(kMisuse, "a row is written only within a write");
    // A member found as read within this write: its rows hold the keys its plan has.
    if (change.file == BillingFile::Master ? checkedMembers_.contains(KeyOf(change.identity))
                                           : !change.key.empty() && NumberReadOf(change.key.front()) &&
                                                 checkedAccounts_.contains(*NumberReadOf(change.key.front())))
      queue_.Verified(change.file, KeyOf(change.identity), change.key);
    return queue_.Write(change);
  }

  void Commit(BillingFile file) override {
    queue_.Flush(file);
    Dialect().CommitWrite(tables_.ConnectionOf(file),
                          "committing the writes of " + tables_.ShapeOf(file).name);
    open_[odbc::IndexOf(file)] = false;
    // What was read ahead of the rows this write changed is read again.
    if (file == BillingFile::Master)
      ahead_.ForgetMembers(queue_.Written(file));
    else
      ahead_.ForgetLedgers(queue_.WrittenAccounts());
    queue_.ForgetWritten(file);
    if (!open_[0] && !open_[1]) EndWrite();
  }

  void AbandonWrite() noexcept override {
    for (BillingFile file : {BillingFile::Daily, BillingFile::Master}) {
      if (!tables_.Held(file)) continue;
      try {
        Dialect().AbandonWrite(tables_.ConnectionOf(file), open_[odbc::IndexOf(file)]);
      } catch (const StoreError&) {
        // A connection that fails here is lost; the server undoes what it did not commit.
      }
      open_[odbc::IndexOf(file)] = false;
    }
    // What was read ahead may have been read within the write: it is read again.
    if (writing_) ahead_.Clear();
    EndWrite();
  }

  void Tidy() override {}

  void Close() override {
    AbandonWrite();
    tables_.Release();
  }

 private:
  struct EntryRead {
    RowIdentity identity;
    std::vector<FieldValue> key;
  };

  const odbc::Dialect& Dialect() const { return tables_.dialect(); }

  // Rows that carry a version of their own (a server's), which prints are made of.
  bool Versioned() const { return !check_->VersionColumn().empty(); }
  static ReadPrint VersionPrint(const FieldValue& version) {
    if (version.IsNull()) return {0, 0, 0};
    return {1, static_cast<std::uint64_t>(odbc::WholeOf(version)), 0};
  }
  static FieldValue VersionOf(const ReadPrint& print) {
    if (print.rows != 1) return {};
    return FieldValue::Integer(static_cast<std::int64_t>(print.a));
  }
  static ReadPrint FingerprintPrint(const odbc::Fingerprint& fingerprint) {
    return {fingerprint.count, static_cast<std::uint64_t>(fingerprint.sumA),
            static_cast<std::uint64_t>(fingerprint.sumB)};
  }

  void NoteMember(const odbc::ReadMemberRow& member) {
    if (reader_) return;
    membersRead_[KeyOf(member.row.identity)] = member.row.acctnumber;
    check_->NoteMember(member.row.identity, member.version);
  }

  void FlushIfWriting(BillingFile file) {
    if (writing_) queue_.Flush(file);
  }

  void EndWrite() {
    writing_ = false;
    queue_.Clear();
  }

  odbc::StoreTables tables_;
  std::unique_ptr<odbc::ChangeCheck> check_;
  odbc::TableReads reads_;
  odbc::ReadAhead ahead_;
  odbc::WriteQueue queue_;
  std::function<void(BillingFile)> lockWait_;

  // Read since MarkReads, each row with the key it held: known to hold once BeginWrite
  // finds nothing changed.
  std::unordered_map<std::string, FieldValue> membersRead_;  // by KeyOf(identity): acctnumber
  std::vector<EntryRead> entriesRead_;

  // Within a write: whether it is begun on [0] daily, [1] master.
  bool writing_ = false;
  std::array<bool, 2> open_ = {false, false};

  ConnectAgain connectAgain_;  // none for a reader
  const bool reader_;
  // A checked write: the members found as read, by KeyOf(identity) and by account; a
  // write that must begin again; how long a member's lock is waited for.
  std::unordered_set<std::string> checkedMembers_;
  std::unordered_set<double> checkedAccounts_;
  bool restart_ = false;
  std::chrono::milliseconds snapshotWait_ = kFirstLockWait;
  std::uint64_t othersSeen_ = 1;
};

}  // namespace

std::unique_ptr<LedgerStore> OpenOdbcStore(std::shared_ptr<odbc::Connection> master,
                                           std::shared_ptr<odbc::Connection> daily,
                                           ConnectAgain connectAgain) {
  return std::make_unique<OdbcStore>(std::move(master), std::move(daily), std::move(connectAgain));
}

}  // namespace quellat::ledger
