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
using odbc::LedgerRange;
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
  OdbcStore(std::shared_ptr<Connection> master, std::shared_ptr<Connection> daily)
      : tables_(std::move(master), std::move(daily)),
        check_(odbc::MakeChangeCheck(tables_)),
        reads_(tables_, check_->VersionColumn()),
        ahead_(reads_),
        queue_(tables_) {}

  ~OdbcStore() override { AbandonWrite(); }

  bool LocksWholeFiles() const override { return Dialect().LocksWholeFiles(); }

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

  std::optional<MemberRow> ReadMember(const RowIdentity& identity) override {
    if (!writing_) {
      std::optional<odbc::ReadMemberRow> member = ahead_.TakeMember(identity);
      if (!member) return std::nullopt;
      NoteMember(*member);
      return std::move(member->row);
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
    return std::move(rows.front().row);
  }

  std::vector<LedgerEntry> ReadEntries(double account, std::int32_t startDate, double cutoffDate,
                                       LedgerWalkVariant variant) override {
    const LedgerRange range{startDate, cutoffDate, variant};
    if (!writing_) {
      odbc::ReadLedger ledger = ahead_.TakeLedger(account, range);
      check_->NoteLedger(account, range, ledger.fingerprint);
      for (const LedgerEntry& entry : ledger.entries)
        if (!entry.identity.empty())
          entriesRead_.push_back(
              {entry.identity, {entry.armemberacctnum, entry.architdate, entry.architnum}});
      return std::move(ledger.entries);
    }
    FlushIfWriting(BillingFile::Daily);
    std::unordered_map<double, odbc::ReadLedger> read = reads_.ReadLedgers({account}, range);
    odbc::ReadLedger& ledger = read[account];
    // Read within the write: the rows stay as read until the commit, or fail the write.
    for (const LedgerEntry& entry : ledger.entries)
      if (!entry.identity.empty())
        queue_.Verified(BillingFile::Daily, KeyOf(entry.identity),
                        {entry.armemberacctnum, entry.architdate, entry.architnum});
    return std::move(ledger.entries);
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

  void BeginMember() override { queue_.BeginMember(); }
  void EndMember(bool keep) override { queue_.EndMember(keep); }

  bool Write(const RowChange& change) override {
    if (!writing_) throw StoreError(kMisuse, "a row is written only within a write");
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

  void NoteMember(const odbc::ReadMemberRow& member) {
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
};

}  // namespace

std::unique_ptr<LedgerStore> OpenOdbcStore(std::shared_ptr<odbc::Connection> master,
                                           std::shared_ptr<odbc::Connection> daily) {
  return std::make_unique<OdbcStore>(std::move(master), std::move(daily));
}

}  // namespace quellat::ledger
