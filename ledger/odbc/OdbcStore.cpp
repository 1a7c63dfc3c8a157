#include "ledger/odbc/OdbcStore.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "ledger/LedgerQueries.h"
#include "ledger/StoreError.h"
#include "ledger/ValueCodec.h"
#include "ledger/odbc/AccessFunctions.h"
#include "ledger/odbc/OdbcConnection.h"
#include "ledger/odbc/TableShape.h"

namespace quellat::ledger {
namespace {

using odbc::Connection;
using odbc::Engine;
using odbc::Statement;
using odbc::TableShape;

// Members read ahead in one query, and the largest list one statement names: a run's
// reads cost one round trip for this many members instead of one each.
constexpr std::size_t kAhead = 64;
// Rows of one update statement, largest first: a batch of any size is written by a few
// statements, each text prepared once.
constexpr std::array<std::size_t, 5> kUpdateRows = {256, 64, 16, 4, 1};
// A lock of another program is waited for this long before the operator is told, and at
// most as long as the SQLite files wait for one.
constexpr const char* kFirstLockWait = "100ms";
constexpr const char* kLockWait = "5s";

std::string Key(const RowIdentity& identity) { return EncodeValues(identity); }

// What a member's ledger in a range was when read, from the xmin of each row: its count
// and two sums of a multiplicative hash of xmin, each product below 2^63, so that the
// server computes the same figures in bigint with no overflow. The read takes xmin with
// each row, and no aggregate slows it.
struct Fingerprint {
  static constexpr std::int64_t kFactorA = 2147483629, kPrimeA = 4294967291;
  static constexpr std::int64_t kFactorB = 1103515245, kPrimeB = 4294967279;
  std::int64_t count = 0;
  std::int64_t sumA = 0;
  std::int64_t sumB = 0;

  void Add(std::int64_t xmin) {
    ++count;
    sumA += xmin * kFactorA % kPrimeA;
    sumB += xmin * kFactorB % kPrimeB;
  }
  bool operator==(const Fingerprint&) const = default;

  // The same figures per member, as the server's select list gives them.
  static std::string Sql(const std::string& xmin) {
    auto sum = [&](std::int64_t factor, std::int64_t prime) {
      return "cast(coalesce(sum(" + xmin + " * " + std::to_string(factor) + " % " + std::to_string(prime) +
             "), 0) as bigint)";
    };
    return "count(*), " + sum(kFactorA, kPrimeA) + ", " + sum(kFactorB, kPrimeB);
  }
};

constexpr const char* kXmin = "cast(cast(xmin as text) as bigint)";

std::string List(const std::vector<std::string>& items, std::string_view between = ", ") {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) text += (i ? std::string(between) : "") + items[i];
  return text;
}

// A whole number as the engine gives a count or a sum: an integer, or an exact numeric.
std::int64_t Whole(const FieldValue& value) {
  if (value.kind() == FieldValue::Kind::Integer) return value.integer();
  return static_cast<std::int64_t>(NumberReadOf(value).value_or(-1));
}

bool SameKey(const std::vector<FieldValue>& stored, const std::vector<FieldValue>& key) {
  if (stored.size() != key.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i)
    if (!HoldsValue(stored[i], key[i]) && !(stored[i].IsNull() && key[i].IsNull())) return false;
  return true;
}

// Another program's change is caught at BeginWrite without a look per row:
//  - On PostgreSQL every row version carries xmin, the transaction that made it. A row
//    changed since it was read is a new version whose xmin is a transaction that was not
//    committed at the read, so no row read had it; a deleted row lowers the count. The
//    ar rows of a batch are locked (FOR UPDATE, one statement) and their xmin compared;
//    each member's ledger in the range gives, in one grouped query for the batch, its
//    count and two sums of a hash of each row's xmin (Fingerprint), compared with the
//    same figures the read gave: an insert, a change or a delete of any entry changes
//    them, unless both hash sums cancel by chance. The write runs in REPEATABLE READ, so
//    the check and the writes see one snapshot, and a row another program changes after
//    it fails the write (40001) instead of being overwritten. A sale inserted after the
//    snapshot commits as if the batch had come first: it reads nothing the batch writes.
//  - On SQLite the write takes the file's write lock (BEGIN IMMEDIATE) and compares
//    data_version, as the SQLite store does.
class OdbcStore final : public LedgerStore {
 public:
  bool LocksWholeFiles() const override { return !server_; }

  OdbcStore(std::shared_ptr<Connection> master, std::shared_ptr<Connection> daily)
      : master_(std::move(master)), daily_(std::move(daily)) {
    server_ = master_->engine() == Engine::PostgreSQL;
    if (daily_->engine() != master_->engine())
      throw StoreError(
          kError, "master2 and daily are on different engines: " + master_->Shown() + ", " + daily_->Shown());
    members_ = odbc::ReadTableShape(*master_, "ar", MemberFields());
    entries_ = odbc::ReadTableShape(*daily_, "armonthly", EntryFields());
    hasIndex_ = ReadHasIndex();
    for (Connection* connection : {master_.get(), daily_.get()})
      if (server_)
        connection->Execute(
            "set session characteristics as transaction isolation level "
            "repeatable read",
            "setting the isolation of writes");
  }

  ~OdbcStore() override { AbandonWrite(); }

  std::vector<SelectedMember> SelectMembers(const std::string& selectionSql) override {
    std::string rest = odbc::InEngineSql(SelectionAfterTable(selectionSql, "ar"), master_->engine());
    if (!Contains(rest, "order by")) rest += " order by " + List(members_.identity);
    Statement& select =
        master_->Prepared("select " + List(members_.identity) + ", " + members_.Field(ar::acctnumber) +
                          " from " + members_.name + " " + rest);
    FlushIfWriting(BillingFile::Master);
    select.Execute(selectionSql);
    std::vector<SelectedMember> members;
    const int ids = static_cast<int>(members_.identity.size());
    while (select.Fetch(selectionSql)) {
      SelectedMember& member = members.emplace_back();
      for (int i = 0; i < ids; ++i) member.identity.push_back(select.Value(i, selectionSql));
      member.acctnumber = select.Value(ids, selectionSql);
    }
    selection_.clear();
    selectionAt_.clear();
    for (const SelectedMember& member : members) {
      selectionAt_.emplace(Key(member.identity), selection_.size());
      selection_.push_back({member.identity, NumberReadOf(member.acctnumber)});
    }
    memberCache_.clear();
    ledgerCache_.clear();
    return members;
  }

  std::vector<MemberRow> SelectAccount(double account) override {
    if (members_.HoldsOnlyWholeNumbers(ar::acctnumber) && account != std::trunc(account)) return {};
    FlushIfWriting(BillingFile::Master);
    Statement& select = master_->Prepared(MemberSelect() + " where " + members_.Field(ar::acctnumber) +
                                          " = " + odbc::Parameter(*master_, members_.TypeOf(ar::acctnumber)));
    select.Bind(0, NumberValue(account));
    std::vector<CachedMember> rows = ReadMembers(select, "the member's row in ar");
    std::vector<MemberRow> found;
    for (CachedMember& row : rows) {
      NoteMemberRead(row);
      found.push_back(std::move(row.row));
    }
    return found;
  }

  std::optional<MemberRow> ReadMember(const RowIdentity& identity) override {
    const std::string key = Key(identity);
    if (!writing_) {
      auto cached = memberCache_.find(key);
      if (cached == memberCache_.end()) {
        ReadMembersAhead(identity);
        cached = memberCache_.find(key);
      }
      if (cached == memberCache_.end()) return std::nullopt;
      CachedMember member = std::move(cached->second);
      memberCache_.erase(cached);
      NoteMemberRead(member);
      return std::move(member.row);
    }
    FlushIfWriting(BillingFile::Master);
    Statement& select = master_->Prepared(MemberSelect() + " where " + IdentityIn(members_, *master_, 1) +
                                          (server_ ? " for update" : ""));
    select.BindAll(0, identity);
    std::vector<CachedMember> rows = ReadMembers(select, "a member's row in ar");
    if (rows.empty()) return std::nullopt;
    NoteMemberRead(rows.front());
    verified_[1][key] = {rows.front().row.acctnumber};
    return std::move(rows.front().row);
  }

  std::vector<LedgerEntry> ReadEntries(double account, std::int32_t startDate, double cutoffDate,
                                       LedgerWalkVariant variant) override {
    const Range range{startDate, cutoffDate, variant};
    if (!writing_) {
      if (!(range == cacheRange_)) ledgerCache_.clear();
      cacheRange_ = range;
      auto cached = ledgerCache_.find(account);
      if (cached == ledgerCache_.end()) {
        ReadLedgersAhead(account, range);
        cached = ledgerCache_.find(account);
      }
      CachedLedger ledger = std::move(cached->second);
      ledgerCache_.erase(cached);
      NoteLedgerRead(account, range, ledger);
      return std::move(ledger.entries);
    }
    FlushIfWriting(BillingFile::Daily);
    std::unordered_map<double, CachedLedger> read = ReadLedgers({account}, range);
    CachedLedger& ledger = read[account];
    // Read within the write's snapshot: a row changed after it fails its write (40001).
    for (const LedgerEntry& entry : ledger.entries)
      if (!entry.identity.empty())
        verified_[0][Key(entry.identity)] = {entry.armemberacctnum, entry.architdate, entry.architnum};
    return std::move(ledger.entries);
  }

  std::optional<StoredRow> ReadRow(BillingFile file, const RowIdentity& identity) override {
    FlushIfWriting(file);
    Connection& connection = ConnectionOf(file);
    const TableShape& shape = ShapeOf(file);
    std::vector<std::string> columns;
    for (std::string_view field : KeyFieldsOf(file)) columns.push_back(shape.Field(field));
    for (std::string_view field : FieldsOf(file)) columns.push_back(shape.Field(field));
    Statement& select =
        connection.Prepared("select " + List(columns) + " from " + shape.name + " where " +
                            IdentityIn(shape, connection, 1) + (server_ && writing_ ? " for update" : ""));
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
    if (writing_) verified_[Index(file)][Key(identity)] = row.key;
    return row;
  }

  bool HasLedgerIndex() const override { return hasIndex_; }

  std::int64_t CountAccountsWithoutMember(std::int32_t startDate, double cutoffDate) override {
    // Two queries, not a join: the two tables may be in different databases.
    std::unordered_set<double> members;
    const std::string what = "reading the account numbers of ar";
    Statement& numbers =
        master_->Prepared("select distinct " + members_.Field(ar::acctnumber) + " from " + members_.name);
    numbers.Execute(what);
    while (numbers.Fetch(what))
      if (const auto number = NumberReadOf(numbers.Value(0, what))) members.insert(*number);
    const std::string inRange = "reading the accounts of armonthly";
    Statement& accounts =
        daily_->Prepared("select distinct " + entries_.Field(armonthly::armemberacctnum) + " from " +
                         entries_.name + " where " + entries_.Field(armonthly::architdate) + " between " +
                         DateParameter() + " and " + DateParameter());
    accounts.Bind(0, FieldValue::Integer(startDate));
    accounts.Bind(1, CutoffValue(cutoffDate));
    accounts.Execute(inRange);
    std::int64_t count = 0;
    while (accounts.Fetch(inRange)) {
      const std::optional<double> number = NumberReadOf(accounts.Value(0, inRange));
      if (number && !members.contains(*number)) ++count;
    }
    return count;
  }

  void OnLockWait(std::function<void(BillingFile)> handler) override { lockWait_ = std::move(handler); }

  void MarkReads() override {
    memberReads_.clear();
    ledgerReads_.clear();
    entriesRead_.clear();
    if (!server_) {
      // What was read ahead before another program's commit is read again.
      const std::array<std::int64_t, 2> versions = {DataVersion(*daily_), DataVersion(*master_)};
      if (versions != versions_) {
        memberCache_.clear();
        ledgerCache_.clear();
      }
      versions_ = versions;
    }
  }

  bool BeginWrite() override {
    if (!server_) return BeginFileWrite();
    bool unchanged = true;
    const char* wait = kFirstLockWait;
    for (int attempt = 0;; ++attempt) {
      try {
        for (Connection* connection : {daily_.get(), master_.get()}) {
          connection->ForgetState();
          connection->SetAutocommit(false);
        }
        open_ = {true, true};
        writing_ = true;
        master_->Execute(std::string("set local lock_timeout = '") + wait + "'", "waiting for locks");
        unchanged = LockedMembersUnchanged() && unchanged;
        master_->Execute(std::string("set local lock_timeout = '") + kLockWait + "'", "waiting for locks");
        daily_->Execute(std::string("set local lock_timeout = '") + kLockWait + "'", "waiting for locks");
        unchanged = unchanged && LedgersUnchanged();
        break;
      } catch (const StoreError&) {
        const std::string state = master_->LastState().empty() ? daily_->LastState() : master_->LastState();
        AbandonWrite();
        if (attempt >= 3) throw;
        if (state == "55P03" && wait == kFirstLockWait) {
          // Another program holds a member's row: the operator hears of it, then the wait.
          if (lockWait_) lockWait_(BillingFile::Master);
          wait = kLockWait;
        } else if (state == "40001") {
          unchanged = false;  // a locked row was changed meanwhile: a new snapshot sees it
        } else {
          throw;
        }
      }
    }
    if (unchanged) VerifyReads();
    return unchanged;
  }

  void BeginMember() override {
    memberWritten_.clear();
    inMember_ = true;
  }

  void EndMember(bool keep) override {
    if (!keep && !memberWritten_.empty()) {
      Flush(BillingFile::Daily);
      Flush(BillingFile::Master);
      for (auto it = memberWritten_.rbegin(); it != memberWritten_.rend(); ++it) {
        RowChange back = **it;
        std::swap(back.oldValues, back.newValues);
        if (!WriteNow(back))
          throw StoreError(kError,
                           "a row of " + ShapeOf(back.file).name + " could not be given back its values");
      }
    }
    memberWritten_.clear();
    inMember_ = false;
  }

  bool Write(const RowChange& change) override {
    if (!writing_) throw StoreError(21, "a row is written only within a write");
    const std::size_t f = Index(change.file);
    const std::string key = Key(change.identity);
    const auto verified = verified_[f].find(key);
    bool written = false;
    if (verified != verified_[f].end()) {
      if (!SameKey(verified->second, change.key)) return false;
      if (queuedIdentities_[f].contains(key)) Flush(change.file);
      // A copy: the caller may move the change on once it is written.
      queued_[f].push_back(change);
      queuedIdentities_[f].insert(key);
      written = true;
    } else {
      Flush(change.file);
      written = WriteNow(change);
    }
    if (written && inMember_) memberWritten_.push_back(&change);
    return written;
  }

  void Commit(BillingFile file) override {
    Flush(file);
    Connection& connection = ConnectionOf(file);
    const std::string what = "committing the writes of " + ShapeOf(file).name;
    if (server_) {
      connection.EndTransaction(true, what);
      connection.SetAutocommit(true);
    } else {
      connection.Execute("commit", what);
    }
    open_[Index(file)] = false;
    // A member read ahead whose rows this write changed is read again.
    for (const std::string& written : writtenIdentities_[Index(file)]) memberCache_.erase(written);
    if (file == BillingFile::Daily)
      for (double account : writtenAccounts_) ledgerCache_.erase(account);
    writtenIdentities_[Index(file)].clear();
    if (file == BillingFile::Daily) writtenAccounts_.clear();
    if (!open_[0] && !open_[1]) EndWrite();
  }

  void AbandonWrite() noexcept override {
    for (BillingFile file : {BillingFile::Daily, BillingFile::Master}) {
      Connection* connection = file == BillingFile::Master ? master_.get() : daily_.get();
      if (!connection) continue;
      try {
        if (server_) {
          if (!connection->Autocommit()) {
            connection->EndTransaction(false, "undoing a write");
            connection->SetAutocommit(true);
          }
        } else if (open_[Index(file)]) {
          connection->Execute("rollback", "undoing a write");
        }
      } catch (const StoreError&) {
        // A connection that fails here is lost; the server undoes what it did not commit.
      }
      open_[Index(file)] = false;
    }
    // What was read ahead may have been read within the write: it is read again.
    if (writing_) {
      memberCache_.clear();
      ledgerCache_.clear();
    }
    EndWrite();
  }

  void Tidy() override {}

  void Close() override {
    AbandonWrite();
    master_.reset();
    daily_.reset();
  }

 private:
  struct Range {
    std::int32_t start = 0;
    double cutoff = 0;
    LedgerWalkVariant variant = LedgerWalkVariant::Batch;
    bool operator==(const Range&) const = default;
  };
  struct CachedMember {
    MemberRow row;
    FieldValue version;  // xmin on PostgreSQL
  };
  struct CachedLedger {
    std::vector<LedgerEntry> entries;
    Fingerprint fingerprint;  // on PostgreSQL
  };
  struct LedgerRead {
    double account;
    Range range;
    Fingerprint fingerprint;
  };
  struct Selected {
    RowIdentity identity;
    std::optional<double> account;
  };

  static std::size_t Index(BillingFile file) { return file == BillingFile::Master ? 1 : 0; }
  Connection& ConnectionOf(BillingFile file) const {
    return file == BillingFile::Master ? *master_ : *daily_;
  }
  const TableShape& ShapeOf(BillingFile file) const {
    return file == BillingFile::Master ? members_ : entries_;
  }

  static bool Contains(std::string_view text, std::string_view words) {
    std::string lower;
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find(words) != std::string::npos;
  }

  // A number as the query texts of the billing layout write it: a whole one as an integer.
  static FieldValue NumberValue(double value) {
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.2e18)
      return FieldValue::Integer(static_cast<std::int64_t>(value));
    return FieldValue::Real(value);
  }
  std::string DateParameter() const {
    return odbc::Parameter(*daily_, entries_.TypeOf(armonthly::architdate));
  }
  // A cutoff past the last day of a month, as a whole date column compares with it.
  FieldValue CutoffValue(double cutoff) const {
    return NumberValue(entries_.HoldsOnlyWholeNumbers(armonthly::architdate) ? std::floor(cutoff) : cutoff);
  }

  // "(id) in ((?), (?), ...)" for `count` identities, or "id in (?, ?)" for one column.
  static std::string IdentityIn(const TableShape& shape, const Connection& connection, std::size_t count,
                                const std::string& prefix = "") {
    std::vector<std::string> columns;
    std::vector<std::string> parameters;
    for (std::size_t i = 0; i < shape.identity.size(); ++i) {
      columns.push_back(prefix + shape.identity[i]);
      parameters.push_back(odbc::Parameter(connection, shape.identityTypes[i]));
    }
    const bool single = columns.size() == 1;
    const std::string one = single ? parameters.front() : "(" + List(parameters) + ")";
    std::vector<std::string> all(count, one);
    return (single ? columns.front() : "(" + List(columns) + ")") + " in (" + List(all) + ")";
  }

  std::string MemberSelect() const {
    std::vector<std::string> columns = members_.identity;
    for (std::string_view field : MemberFields()) columns.push_back(members_.Field(field));
    if (server_) columns.push_back("cast(xmin as text)");
    return "select " + List(columns) + " from " + members_.name;
  }

  std::vector<CachedMember> ReadMembers(Statement& select, std::string_view what) {
    select.Execute(what);
    std::vector<CachedMember> rows;
    const int ids = static_cast<int>(members_.identity.size());
    while (select.Fetch(what)) {
      CachedMember member;
      for (int i = 0; i < ids; ++i) member.row.identity.push_back(select.Value(i, what));
      member.row.acctnumber = select.Value(ids, what);
      for (std::size_t i = 0; i < member.row.balances.size(); ++i)
        member.row.balances[i] = select.Value(ids + 1 + static_cast<int>(i), what);
      if (server_) member.version = select.Value(ids + 8, what);
      rows.push_back(std::move(member));
    }
    return rows;
  }

  // The ar rows of the selection from `identity` on, in one query.
  void ReadMembersAhead(const RowIdentity& identity) {
    std::vector<RowIdentity> wanted;
    const auto at = selectionAt_.find(Key(identity));
    if (at != selectionAt_.end()) {
      for (std::size_t i = at->second; i < selection_.size() && wanted.size() < kAhead; ++i)
        wanted.push_back(selection_[i].identity);
    } else {
      wanted.push_back(identity);
    }
    const std::size_t count = wanted.size() == 1 ? 1 : kAhead;
    Statement& select = master_->Prepared(MemberSelect() + " where " + IdentityIn(members_, *master_, count));
    const std::size_t width = members_.identity.size();
    for (std::size_t i = 0; i < count; ++i) select.BindAll(i * width, wanted[std::min(i, wanted.size() - 1)]);
    for (CachedMember& member : ReadMembers(select, "the members' rows in ar")) {
      std::string key = Key(member.row.identity);
      memberCache_[std::move(key)] = std::move(member);
    }
  }

  void NoteMemberRead(const CachedMember& member) {
    memberReads_[Key(member.row.identity)] = {member.row.identity, member.version, member.row.acctnumber};
  }

  // The entries of the selection's members from `account` on, in one query.
  void ReadLedgersAhead(double account, const Range& range) {
    std::vector<double> accounts = {account};
    for (std::size_t i = 0; i < selection_.size(); ++i) {
      if (selection_[i].account != account) continue;
      std::unordered_set<double> taken = {account};
      for (std::size_t j = i + 1; j < selection_.size() && accounts.size() < kAhead; ++j)
        if (selection_[j].account && taken.insert(*selection_[j].account).second)
          accounts.push_back(*selection_[j].account);
      break;
    }
    for (auto& [number, ledger] : ReadLedgers(accounts, range)) ledgerCache_[number] = std::move(ledger);
  }

  // A driver copies every field of every row it is given into memory of its own: of the
  // many entries that are no "BALFWD" entry only what a walk adds up is selected, the
  // rest read as nulls.
  std::string LedgerSelect(std::size_t count, const Range& range) const {
    const TableShape& t = entries_;
    const std::string balanceForward =
        t.Field(armonthly::architnum) + " = '" + std::string(kBalanceForwardItem) + "'";
    auto onlyBalanceForward = [&](const std::string& column) {
      return "case when " + balanceForward + " then " + column + " end";
    };
    std::vector<std::string> columns;
    for (const std::string& id : t.identity) columns.push_back(onlyBalanceForward(id));
    for (std::string_view field :
         {armonthly::armemberacctnum, armonthly::architdate, armonthly::architnum, armonthly::aracctnum})
      columns.push_back(t.Field(field));
    for (std::string_view field : kRewriteFields)
      columns.push_back(field == armonthly::archittotal ? t.Field(field)
                                                        : onlyBalanceForward(t.Field(field)));
    if (server_) columns.push_back(kXmin);
    return "select " + List(columns) + " from " + t.name + " where " + LedgerWhere(count, range) +
           " order by " + t.Field(armonthly::armemberacctnum) + ", " + t.Field(armonthly::architdate) + ", " +
           List(t.identity);
  }

  std::string LedgerWhere(std::size_t count, const Range& range) const {
    const TableShape& t = entries_;
    const std::string account = odbc::Parameter(*daily_, t.TypeOf(armonthly::armemberacctnum));
    std::vector<std::string> accounts(count, account);
    std::string where = t.Field(armonthly::armemberacctnum) + " in (" + List(accounts) + ") and " +
                        t.Field(armonthly::architdate) + " between " + DateParameter() + " and " +
                        DateParameter();
    if (range.variant == LedgerWalkVariant::Single)
      where += " and " +
               odbc::InEngineSql("left$(" + t.Field(armonthly::architnum) + ",1) <> '*'", daily_->engine());
    return where;
  }

  // Binds the accounts a ledger statement of `count` names, then the range; an account
  // that no row of a whole-number column can hold is left out, and none left reads nothing.
  bool BindLedger(Statement& statement, std::vector<double> accounts, std::size_t count, const Range& range) {
    if (entries_.HoldsOnlyWholeNumbers(armonthly::armemberacctnum))
      std::erase_if(accounts, [](double a) { return a != std::trunc(a) || !std::isfinite(a); });
    if (accounts.empty()) return false;
    for (std::size_t i = 0; i < count; ++i)
      statement.Bind(i, NumberValue(accounts[std::min(i, accounts.size() - 1)]));
    statement.Bind(count, FieldValue::Integer(range.start));
    statement.Bind(count + 1, CutoffValue(range.cutoff));
    return true;
  }

  std::unordered_map<double, CachedLedger> ReadLedgers(const std::vector<double>& accounts,
                                                       const Range& range) {
    std::unordered_map<double, CachedLedger> ledgers;
    for (double account : accounts) ledgers[account];
    const std::size_t count = accounts.size() == 1 ? 1 : kAhead;
    Statement& select = daily_->Prepared(LedgerSelect(count, range));
    if (!BindLedger(select, accounts, count, range)) return ledgers;
    const std::string what = "reading members' entries in armonthly";
    select.Execute(what);
    const int ids = static_cast<int>(entries_.identity.size());
    std::optional<double> last;
    CachedLedger* ledger = nullptr;
    while (select.Fetch(what)) {
      const FieldValue member = select.Value(ids, what);
      const std::optional<double> number = NumberReadOf(member);
      if (!number) continue;
      if (number != last) {
        last = number;
        const auto found = ledgers.find(*number);
        ledger = found == ledgers.end() ? nullptr : &found->second;
        if (ledger) ledger->entries.reserve(lastEntryCount_);
      }
      if (!ledger) continue;
      if (server_) ledger->fingerprint.Add(select.Value(ids + 12, what).integer());
      LedgerEntry& entry = ledger->entries.emplace_back();
      entry.architdate = select.Value(ids + 1, what);
      entry.architnum = select.Value(ids + 2, what);
      entry.aracctnum = select.Value(ids + 3, what);
      if (entry.architnum.kind() == FieldValue::Kind::Text && entry.architnum.text() == kBalanceForwardItem) {
        for (int i = 0; i < ids; ++i) entry.identity.push_back(select.Value(i, what));
        entry.armemberacctnum = member;
        for (std::size_t i = 0; i < entry.rewritten.size(); ++i)
          entry.rewritten[i] = select.Value(ids + 4 + static_cast<int>(i), what);
      } else {
        entry.rewritten[kArchittotal] = select.Value(ids + 4 + static_cast<int>(kArchittotal), what);
      }
    }
    for (const auto& [number, read] : ledgers)
      lastEntryCount_ = std::max(lastEntryCount_, read.entries.size());
    return ledgers;
  }

  void NoteLedgerRead(double account, const Range& range, const CachedLedger& ledger) {
    ledgerReads_.push_back({account, range, ledger.fingerprint});
    for (const LedgerEntry& entry : ledger.entries)
      if (!entry.identity.empty())
        entriesRead_.push_back({entry.identity, {entry.armemberacctnum, entry.architdate, entry.architnum}});
  }

  // The ar rows read since MarkReads, locked; false when one is gone or is another version.
  bool LockedMembersUnchanged() {
    std::vector<const MemberRead*> reads;
    for (const auto& [key, read] : memberReads_) reads.push_back(&read);
    bool unchanged = true;
    const std::string what = "locking the members' rows in ar";
    const int ids = static_cast<int>(members_.identity.size());
    for (std::size_t first = 0; first < reads.size(); first += kAhead) {
      const std::size_t n = std::min(kAhead, reads.size() - first);
      const std::size_t count = n == 1 ? 1 : kAhead;
      std::vector<std::string> columns = members_.identity;
      columns.push_back("cast(xmin as text)");
      Statement& lock = master_->Prepared("select " + List(columns) + " from " + members_.name + " where " +
                                          IdentityIn(members_, *master_, count) + " for update");
      for (std::size_t i = 0; i < count; ++i)
        lock.BindAll(i * members_.identity.size(), reads[first + std::min(i, n - 1)]->identity);
      lock.Execute(what);
      std::unordered_map<std::string, FieldValue> versions;
      while (lock.Fetch(what)) {
        RowIdentity identity;
        for (int i = 0; i < ids; ++i) identity.push_back(lock.Value(i, what));
        versions[Key(identity)] = lock.Value(ids, what);
      }
      for (std::size_t i = first; i < first + n; ++i) {
        const auto found = versions.find(Key(reads[i]->identity));
        if (found == versions.end() || !(found->second == reads[i]->version)) unchanged = false;
      }
    }
    return unchanged;
  }

  // Each ledger read since MarkReads gives the fingerprint it gave then.
  bool LedgersUnchanged() {
    const std::string what = "checking the members' entries in armonthly";
    for (std::size_t first = 0; first < ledgerReads_.size();) {
      const Range range = ledgerReads_[first].range;
      std::vector<const LedgerRead*> group;
      std::size_t end = first;
      for (; end < ledgerReads_.size() && group.size() < kAhead && ledgerReads_[end].range == range; ++end)
        group.push_back(&ledgerReads_[end]);
      first = end;
      const std::size_t count = group.size() == 1 ? 1 : kAhead;
      const std::string& member = entries_.Field(armonthly::armemberacctnum);
      Statement& check =
          daily_->Prepared("select " + member + ", " + Fingerprint::Sql(kXmin) + " from " + entries_.name +
                           " where " + LedgerWhere(count, range) + " group by " + member);
      std::vector<double> accounts;
      for (const LedgerRead* read : group) accounts.push_back(read->account);
      std::unordered_map<double, Fingerprint> now;
      if (BindLedger(check, accounts, count, range)) {
        check.Execute(what);
        while (check.Fetch(what))
          if (const auto number = NumberReadOf(check.Value(0, what)))
            now[*number] = {Whole(check.Value(1, what)), Whole(check.Value(2, what)),
                            Whole(check.Value(3, what))};
      }
      for (const LedgerRead* read : group) {
        const auto found = now.find(read->account);
        if ((found == now.end() ? Fingerprint() : found->second) != read->fingerprint) return false;
      }
    }
    return true;
  }

  // Every row read since MarkReads is as it was: its key is known to hold.
  void VerifyReads() {
    for (const auto& [key, read] : memberReads_) verified_[1][key] = {read.acctnumber};
    for (const EntryRead& entry : entriesRead_) verified_[0][Key(entry.identity)] = entry.key;
  }

  bool BeginFileWrite() {
    std::array<std::int64_t, 2> versions{};
    daily_->Execute("begin immediate", "taking the write lock of daily");
    open_[0] = true;
    try {
      master_->Execute("begin immediate", "taking the write lock of master2");
      open_[1] = true;
      writing_ = true;
      versions = {DataVersion(*daily_), DataVersion(*master_)};
    } catch (const StoreError&) {
      AbandonWrite();
      throw;
    }
    const bool unchanged = versions == versions_;
    versions_ = versions;
    if (unchanged) {
      VerifyReads();
    } else {
      memberCache_.clear();
      ledgerCache_.clear();
    }
    return unchanged;
  }

  static std::int64_t DataVersion(Connection& connection) {
    Statement& version = connection.Prepared("pragma data_version");
    version.Execute("reading the data version");
    std::int64_t value = -1;
    if (version.Fetch("reading the data version"))
      value = version.Value(0, "reading the data version").integer();
    while (version.Fetch("reading the data version")) {
    }
    return value;
  }

  bool ReadHasIndex() {
    const std::string what = "reading the indexes of armonthly";
    Statement& select = daily_->Prepared(
        server_ ? "select 1 from pg_index i join pg_attribute a on a.attrelid = i.indrelid and a.attnum = "
                  "i.indkey[0] "
                  "where i.indrelid = to_regclass('armonthly') and i.indpred is null and "
                  "lower(a.attname) = 'armemberacctnum'"
                : "select 1 from pragma_index_list('armonthly') as list where list.partial = 0 "
                  "and lower((select name from pragma_index_info(list.name) where seqno = 0)) = "
                  "'armemberacctnum'");
    select.Execute(what);
    bool found = false;
    while (select.Fetch(what)) found = true;
    return found;
  }

  void FlushIfWriting(BillingFile file) {
    if (writing_) Flush(file);
  }

  // The update of `rows` rows of `file`, each only while it holds its key.
  std::string UpdateSql(BillingFile file, std::size_t rows) const {
    const TableShape& shape = ShapeOf(file);
    Connection& connection = ConnectionOf(file);
    std::vector<std::string> row;
    std::vector<std::string> where;
    std::size_t column = 0;
    for (std::size_t i = 0; i < shape.identity.size(); ++i) {
      row.push_back(odbc::Parameter(connection, shape.identityTypes[i]));
      where.push_back("t." + shape.identity[i] + " = v.column" + std::to_string(++column));
    }
    for (std::string_view key : KeyFieldsOf(file)) {
      row.push_back(odbc::Parameter(connection, shape.TypeOf(key)));
      where.push_back("t." + shape.Field(key) + (server_ ? " is not distinct from" : " is") + " v.column" +
                      std::to_string(++column));
    }
    std::vector<std::string> set;
    for (std::string_view field : FieldsOf(file)) {
      row.push_back(odbc::Parameter(connection, shape.TypeOf(field)));
      set.push_back(shape.Field(field) + " = v.column" + std::to_string(++column));
    }
    std::vector<std::string> values(rows, "(" + List(row) + ")");
    return "update " + shape.name + " as t set " + List(set) + " from (values " + List(values) +
           ") as v where " + List(where, " and ");
  }

  void BindChange(Statement& update, std::size_t first, const RowChange& change) {
    update.BindAll(first, change.identity);
    update.BindAll(first + change.identity.size(), change.key);
    update.BindAll(first + change.identity.size() + change.key.size(), change.newValues);
  }

  void Noted(const RowChange& change) {
    writtenIdentities_[Index(change.file)].insert(Key(change.identity));
    if (change.file == BillingFile::Daily && !change.key.empty())
      if (const auto account = NumberReadOf(change.key.front())) writtenAccounts_.insert(*account);
  }

  // One row now; false when it does not hold the change's key.
  bool WriteNow(const RowChange& change) {
    Statement& update = ConnectionOf(change.file).Prepared(UpdateSql(change.file, 1));
    BindChange(update, 0, change);
    const std::string what = "writing a row of " + ShapeOf(change.file).name;
    update.Execute(what);
    const bool written = update.RowCount(what) == 1;
    if (written) Noted(change);
    return written;
  }

  // The rows queued for `file`, in a few statements.
  void Flush(BillingFile file) {
    std::vector<RowChange>& queue = queued_[Index(file)];
    const std::string what = "writing rows of " + ShapeOf(file).name;
    for (std::size_t first = 0; first < queue.size();) {
      std::size_t rows = 1;
      for (std::size_t size : kUpdateRows)
        if (queue.size() - first >= size) {
          rows = size;
          break;
        }
      Statement& update = ConnectionOf(file).Prepared(UpdateSql(file, rows));
      std::size_t at = 0;
      for (std::size_t i = 0; i < rows; ++i) {
        const RowChange& change = queue[first + i];
        BindChange(update, at, change);
        at += change.identity.size() + change.key.size() + change.newValues.size();
      }
      update.Execute(what);
      if (update.RowCount(what) != static_cast<std::int64_t>(rows))
        throw StoreError(kBusy, "a row of " + ShapeOf(file).name + " in " + ConnectionOf(file).Shown() +
                                    " was changed by another program while Quellat wrote it; run again");
      for (std::size_t i = 0; i < rows; ++i) Noted(queue[first + i]);
      first += rows;
    }
    queue.clear();
    queuedIdentities_[Index(file)].clear();
  }

  void EndWrite() {
    writing_ = false;
    for (std::size_t f = 0; f < 2; ++f) {
      queued_[f].clear();
      queuedIdentities_[f].clear();
      verified_[f].clear();
    }
    memberWritten_.clear();
    inMember_ = false;
  }

  struct MemberRead {
    RowIdentity identity;
    FieldValue version;
    FieldValue acctnumber;
  };
  struct EntryRead {
    RowIdentity identity;
    std::vector<FieldValue> key;
  };

  std::shared_ptr<Connection> master_;
  std::shared_ptr<Connection> daily_;
  bool server_ = true;
  TableShape members_;
  TableShape entries_;
  bool hasIndex_ = false;
  std::function<void(BillingFile)> lockWait_;

  // The last selection, in order, to read its members ahead.
  std::vector<Selected> selection_;
  std::unordered_map<std::string, std::size_t> selectionAt_;
  std::unordered_map<std::string, CachedMember> memberCache_;
  std::unordered_map<double, CachedLedger> ledgerCache_;
  Range cacheRange_;
  std::array<std::int64_t, 2> versions_ = {-1, -1};  // SQLite's data_version, daily then master

  // Read since MarkReads, for BeginWrite's check.
  std::unordered_map<std::string, MemberRead> memberReads_;
  std::vector<LedgerRead> ledgerReads_;
  std::vector<EntryRead> entriesRead_;

  // Within a write, [0] daily, [1] master: the rows whose key is known to hold, the
  // changes not sent yet, and what the write changed.
  bool writing_ = false;
  std::array<bool, 2> open_ = {false, false};
  std::array<std::unordered_map<std::string, std::vector<FieldValue>>, 2> verified_;
  std::array<std::vector<RowChange>, 2> queued_;
  std::array<std::unordered_set<std::string>, 2> queuedIdentities_;
  std::array<std::unordered_set<std::string>, 2> writtenIdentities_;
  std::unordered_set<double> writtenAccounts_;
  std::vector<const RowChange*> memberWritten_;
  bool inMember_ = false;
  std::size_t lastEntryCount_ = 0;  // to make room at once for a member's entries
};

}  // namespace

std::unique_ptr<LedgerStore> OpenOdbcStore(std::shared_ptr<odbc::Connection> master,
                                           std::shared_ptr<odbc::Connection> daily) {
  return std::make_unique<OdbcStore>(std::move(master), std::move(daily));
}

}  // namespace quellat::ledger
