#include "ledger/sqlite/SqliteStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "ledger/LedgerQueries.h"
#include "ledger/LedgerStore.h"
#include "ledger/StoreError.h"
#include "ledger/sqlite/Connection.h"

namespace quellat::ledger {
namespace {

// The WAL is moved into the file between batches, without a lock, once it holds as many
// pages as makes another program's own commit do it (SQLite's default, 1000 pages): the
// billing system then never finds a long WAL to move while it waits to finish a write.
constexpr int kLedgerCheckpointFrames = 1000;
constexpr int kMemberFileCheckpointFrames = 1000;

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// How the run reaches the rows of one table: the columns that identify a row and the
// columns it reads, in the order the store's statements select them.
struct TableShape {
  std::string name;
  // As the statements name them: _rowid_, or the quoted primary key of a WITHOUT ROWID table.
  std::vector<std::string> identity;
  std::string columns;        // the identity, then the fields, for a select list
  std::string whereIdentity;  // "_rowid_ = ?1", numbered from 1
};

bool AnyRow(Connection& connection, const std::string& sql, std::string_view what) {
  CachedStatement stmt = connection.Cached(sql);
  const int rc = sqlite3_step(stmt.get());
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) connection.Fail(rc, what);
  return rc == SQLITE_ROW;
}

TableShape ReadShape(Connection& connection, std::string_view table,
                     const std::vector<std::string_view>& fields) {
  TableShape shape;
  shape.name = std::string(table);
  sqlite3_stmt* raw = nullptr;
  const std::string info = "select name, pk from pragma_table_info(" + QuotedName(table) + ") order by pk";
  int rc = sqlite3_prepare_v2(connection.Handle(), info.c_str(), -1, &raw, nullptr);
  if (rc != SQLITE_OK) connection.Fail(rc, "reading the fields of " + shape.name);
  Statement stmt(raw);
  std::vector<std::string> names;
  std::vector<std::string> primaryKey;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)));
    if (sqlite3_column_int(raw, 1) > 0) primaryKey.push_back(names.back());
  }
  if (rc != SQLITE_DONE) connection.Fail(rc, "reading the fields of " + shape.name);
  if (names.empty())
    throw StoreError(SQLITE_ERROR, "no such table: " + shape.name + " in " + Quoted(connection.FileName()));
  for (std::string_view field : fields) {
    bool found = false;
    for (const std::string& name : names)
      found = found || sqlite3_stricmp(name.c_str(), std::string(field).c_str()) == 0;
    if (!found)
      throw StoreError(SQLITE_ERROR, "no such field: " + std::string(field) + " in table " + shape.name +
                                         " of " + Quoted(connection.FileName()));
  }
  // A view's rows are not rows of their own: an update through it writes elsewhere or
  // nowhere, and its changes do not show in the file's data version.
  if (AnyRow(connection,
             "select 1 from pragma_table_list where name = " + QuotedName(table) +
                 " collate nocase and schema = 'main' and type <> 'table'",
             "reading the tables"))
    throw StoreError(SQLITE_ERROR, shape.name + " in " + Quoted(connection.FileName()) +
                                       " is a view, not a table: Quellat reads and writes the table " +
                                       shape.name + " itself");
  const bool withoutRowid = AnyRow(
      connection,
      "select 1 from pragma_table_list where name = " + QuotedName(table) + " collate nocase and wr = 1",
      "reading the tables");
  if (withoutRowid) {
    for (const std::string& column : primaryKey) shape.identity.push_back(QuotedName(column));
  } else {
    shape.identity = {"_rowid_"};
  }
  for (std::size_t i = 0; i < shape.identity.size(); ++i) {
    shape.columns += (i ? ", " : "") + shape.identity[i];
    shape.whereIdentity += (i ? " and " : "") + shape.identity[i] + " = ?" + std::to_string(i + 1);
  }
  for (std::string_view field : fields) {
    shape.columns += ", " + QuotedName(field);
  }
  return shape;
}

// The select list of a ledger read: the identity, then the entry's fields. `prefix`
// qualifies the columns ("armonthly.") in a join.
std::string EntryColumns(const TableShape& shape, const std::string& prefix) {
  std::string columns;
  for (const std::string& id : shape.identity) columns += (columns.empty() ? "" : ", ") + prefix + id;
  for (std::string_view field :
       {armonthly::armemberacctnum, armonthly::architdate, armonthly::architnum, armonthly::aracctnum})
    columns += ", " + prefix + QuotedName(field);
  for (std::string_view field : kRewriteFields) columns += ", " + prefix + QuotedName(field);
  return columns;
}

// A number bound the way the billing layout's query texts write it: a whole number as an
// integer, so that it compares as the written number does with a column of any type.
void BindNumber(sqlite3_stmt* stmt, int index, double value) {
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.2e18)
    sqlite3_bind_int64(stmt, index, static_cast<std::int64_t>(value));
  else
    sqlite3_bind_double(stmt, index, value);
}

void BindAll(sqlite3_stmt* stmt, int first, const std::vector<FieldValue>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) BindValue(stmt, first + static_cast<int>(i), values[i]);
}

class SqliteStore final : public LedgerStore {
 public:
  SqliteStore(std::shared_ptr<Connection> master, std::shared_ptr<Connection> daily)
      : master_(std::move(master)), daily_(std::move(daily)) {
    members_ = ReadShape(*master_, "ar", MemberFields());
    entries_ = ReadShape(*daily_, "armonthly", EntryFields());
    hasIndex_ = AnyRow(*daily_,
                       "select 1 from pragma_index_list('armonthly') as list where list.partial = 0 "
                       "and (select name from pragma_index_info(list.name) where seqno = 0) = "
                       "'armemberacctnum' collate nocase",
                       "reading the indexes of armonthly");
    master_->DeferCheckpoints(kMemberFileCheckpointFrames);
    daily_->DeferCheckpoints(kLedgerCheckpointFrames);

    // The statements of every member, made once.
    accountSql_ = "select " + members_.columns + " from " + members_.name + " where acctnumber = ?1";
    memberSql_ = "select " + members_.columns + " from " + members_.name + " where " + members_.whereIdentity;
    for (LedgerWalkVariant variant : {LedgerWalkVariant::Single, LedgerWalkVariant::Batch}) {
      const bool single = variant == LedgerWalkVariant::Single;
      entriesSql_[single] = "select " + EntryColumns(entries_, "") + " from " + entries_.name +
                            " where armemberacctnum = ?1 and architdate between ?2 and ?3" +
                            (single ? " and left$(architnum,1) <> '*'" : "") + " order by architdate";
      const std::string& t = entries_.name;
      orderedEntriesSql_[single] =
          "select " + EntryColumns(entries_, t + ".") + " from temp.quellat_ledger_order as o cross join " +
          t + " on " + t + "._rowid_ = o.entry where o.armemberacctnum = ?1 and o.architdate " +
          "between ?2 and ?3 and " + t + ".armemberacctnum = ?1 and " + t + ".architdate between ?2 and ?3" +
          (single ? " and left$(" + t + ".architnum,1) <> '*'" : "") +
          " order by o.armemberacctnum, o.architdate, o._rowid_";
    }
    for (BillingFile file : {BillingFile::Master, BillingFile::Daily}) {
      std::string columns;
      for (std::string_view field : KeyFieldsOf(file))
        columns += (columns.empty() ? "" : ", ") + QuotedName(field);
      for (std::string_view field : FieldsOf(file)) columns += ", " + QuotedName(field);
      rowSql_[file == BillingFile::Master] =
          "select " + columns + " from " + ShapeOf(file).name + " where " + ShapeOf(file).whereIdentity;
    }
  }

  ~SqliteStore() override { AbandonWrite(); }

  std::vector<SelectedMember> SelectMembers(const std::string& selectionSql) override {
    const std::string rest = SelectionAfterTable(selectionSql, "ar");
    std::string columns;
    for (const std::string& id : members_.identity) columns += id + ", ";
    columns += QuotedName(ar::acctnumber);
    CachedStatement stmt =
        Borrow(*master_, "select " + columns + " from " + members_.name + rest, selectionSql);
    std::vector<SelectedMember> members;
    const int ids = static_cast<int>(members_.identity.size());
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
      SelectedMember& member = members.emplace_back();
      for (int i = 0; i < ids; ++i) member.identity.push_back(ColumnValue(stmt.get(), i));
      member.acctnumber = ColumnValue(stmt.get(), ids);
    }
    if (rc != SQLITE_DONE) master_->Fail(rc, selectionSql);
    return members;
  }

  std::vector<MemberRow> SelectAccount(double account) override {
    CachedStatement stmt = master_->Cached(accountSql_);
    BindNumber(stmt.get(), 1, account);
    return ReadMembers(stmt.get(), "the member's row in ar");
  }

  std::optional<MemberRow> ReadMember(const RowIdentity& identity) override {
    CachedStatement stmt = master_->Cached(memberSql_);
    BindAll(stmt.get(), 1, identity);
    std::vector<MemberRow> rows = ReadMembers(stmt.get(), "a member's row in ar");
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
  }

  std::vector<LedgerEntry> ReadEntries(double account, std::int32_t startDate, double cutoffDate,
                                       LedgerWalkVariant variant) override {
    std::vector<LedgerEntry> entries;
    if (hasIndex_ || entries_.identity.front() != "_rowid_") {
      CachedStatement stmt = daily_->Cached(entriesSql_[variant == LedgerWalkVariant::Single]);
      BindRange(stmt.get(), account, startDate, cutoffDate);
      ReadEntryRows(stmt.get(), entries);
      return entries;
    }
    return ReadEntriesByOrder(account, startDate, cutoffDate, variant);
  }

  std::optional<StoredRow> ReadRow(BillingFile file, const RowIdentity& identity) override {
    Connection& connection = ConnectionOf(file);
    const TableShape& shape = ShapeOf(file);
    CachedStatement stmt = connection.Cached(rowSql_[file == BillingFile::Master]);
    BindAll(stmt.get(), 1, identity);
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) connection.Fail(rc, "reading a row of " + shape.name);
    StoredRow row;
    const int keys = static_cast<int>(KeyFieldsOf(file).size());
    for (int i = 0; i < keys; ++i) row.key.push_back(ColumnValue(stmt.get(), i));
    for (int i = keys; i < sqlite3_column_count(stmt.get()); ++i)
      row.values.push_back(ColumnValue(stmt.get(), i));
    return row;
  }

  bool HasLedgerIndex() const override { return hasIndex_; }

  std::int64_t CountAccountsWithoutMember(std::int32_t startDate, double cutoffDate) override {
    std::unordered_set<double> members;
    {
      CachedStatement stmt =
          master_->Cached("select " + QuotedName(ar::acctnumber) + " from " + members_.name);
      int rc;
      while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
        if (const auto number = NumberReadOf(ColumnValue(stmt.get(), 0))) members.insert(*number);
      if (rc != SQLITE_DONE) master_->Fail(rc, "reading the account numbers of ar");
    }
    std::int64_t count = 0;
    auto held = [&](const FieldValue& account) {
      const std::optional<double> number = NumberReadOf(account);
      return !number || members.contains(*number);
    };
    const std::string& t = entries_.name;
    if (!hasIndex_) {
      CachedStatement stmt =
          daily_->Cached("select distinct armemberacctnum from " + t + " where architdate between ?2 and ?3");
      sqlite3_bind_int64(stmt.get(), 2, startDate);
      BindNumber(stmt.get(), 3, cutoffDate);
      int rc;
      while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
        if (!held(ColumnValue(stmt.get(), 0))) ++count;
      if (rc != SQLITE_DONE) daily_->Fail(rc, "reading the accounts of armonthly");
      return count;
    }
    // The index gives each account with one look-up, however many entries it has; the
    // rare account no member holds is then looked up in the range.
    std::optional<FieldValue> account;
    for (;;) {
      CachedStatement next =
          daily_->Cached("select armemberacctnum from " + t + " where armemberacctnum " +
                         (account ? "> ?1" : "is not null") + " order by armemberacctnum limit 1");
      if (account) BindValue(next.get(), 1, *account);
      const int rc = sqlite3_step(next.get());
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) daily_->Fail(rc, "reading the accounts of armonthly");
      account = ColumnValue(next.get(), 0);
      if (held(*account)) continue;
      CachedStatement inRange = daily_->Cached(
          "select 1 from " + t + " where armemberacctnum = ?1 and architdate between ?2 and ?3 limit 1");
      BindValue(inRange.get(), 1, *account);
      sqlite3_bind_int64(inRange.get(), 2, startDate);
      BindNumber(inRange.get(), 3, cutoffDate);
      if (AnyRowOf(inRange.get(), "reading the entries of an account in armonthly")) ++count;
    }
    return count;
  }

  void OnLockWait(std::function<void(BillingFile)> handler) override {
    for (BillingFile file : {BillingFile::Master, BillingFile::Daily})
      ConnectionOf(file).OnLockWait(handler ? std::function<void()>([handler, file] { handler(file); })
                                            : std::function<void()>());
  }

  void MarkReads() override {
    masterVersion_ = master_->DataVersion();
    dailyVersion_ = daily_->DataVersion();
  }

  bool BeginWrite() override {
    daily_->Execute("begin immediate");
    try {
      master_->Execute("begin immediate");
    } catch (const StoreError&) {
      AbandonWrite();
      throw;
    }
    return master_->DataVersion() == masterVersion_ && daily_->DataVersion() == dailyVersion_;
  }

  // A savepoint would copy every page a member touches into a statement journal first,
  // which costs as much as the writes. A member whose row fails its key check is rare, and
  // its rows already written are simply given back their old values, exactly as stored.
  void BeginMember() override {
    memberWritten_.clear();
    inMember_ = true;
  }

  void EndMember(bool keep) override {
    if (!keep) {
      for (auto it = memberWritten_.rbegin(); it != memberWritten_.rend(); ++it) {
        RowChange back = **it;
        std::swap(back.oldValues, back.newValues);
        if (!WriteRow(back))
          throw StoreError(SQLITE_ERROR,
                           "a row of " + ShapeOf(back.file).name + " could not be given back its values");
      }
    }
    memberWritten_.clear();
    inMember_ = false;
  }

  bool Write(const RowChange& change) override {
    if (!WriteRow(change)) return false;
    if (inMember_) memberWritten_.push_back(&change);
    return true;
  }

  bool WriteRow(const RowChange& change) {
    Connection& connection = ConnectionOf(change.file);
    // A zero is written into the statement's text instead of bound: a rewrite sets six
    // fields to zero, and binding them costs more than the rest of the update's own work.
    unsigned zeros = 0;
    for (std::size_t i = 0; i < change.newValues.size(); ++i)
      if (IsWholeZero(change.newValues[i])) zeros |= 1u << i;
    sqlite3_stmt*& prepared = updates_[change.file == BillingFile::Master][zeros];
    if (!prepared) prepared = connection.Cached(UpdateSql(change.file, zeros)).get();
    connection.Handle();  // a closed file says so itself
    CachedStatement stmt(prepared);
    const int fields = static_cast<int>(change.newValues.size());
    for (int i = 0; i < fields; ++i)
      if (!(zeros & (1u << i))) BindValue(stmt.get(), i + 1, change.newValues[static_cast<std::size_t>(i)]);
    BindAll(stmt.get(), fields + 1, change.identity);
    BindAll(stmt.get(), fields + 1 + static_cast<int>(change.identity.size()), change.key);
    const int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_DONE) connection.Fail(rc, "writing a row of " + ShapeOf(change.file).name);
    return sqlite3_changes(connection.Handle()) == 1;
  }

  static bool IsWholeZero(const FieldValue& value) {
    return value.kind() == FieldValue::Kind::Integer && value.integer() == 0;
  }

  void Commit(BillingFile file) override {
    ConnectionOf(file).Execute("commit");
    if (file == BillingFile::Daily) orderUncommitted_ = false;
  }

  void AbandonWrite() noexcept override {
    memberWritten_.clear();
    inMember_ = false;
    for (Connection* connection : {daily_.get(), master_.get()}) {
      try {
        if (sqlite3_get_autocommit(connection->Handle()) == 0) connection->Execute("rollback");
      } catch (const StoreError&) {
        // A closed or failing file: closing it drops what was not committed.
      }
    }
    ForgetUncommittedOrder();
  }

  void Tidy() override {
    master_->CheckpointIfDue();
    daily_->CheckpointIfDue();
  }

  void Close() override {
    AbandonWrite();
    Tidy();
    master_->Close();
    daily_->Close();
  }

 private:
  Connection& ConnectionOf(BillingFile file) const {
    return file == BillingFile::Master ? *master_ : *daily_;
  }
  const TableShape& ShapeOf(BillingFile file) const {
    return file == BillingFile::Master ? members_ : entries_;
  }

  // The one statement that writes a row of `file`: only while the row holds its key. The
  // fields in `zeros` are set to the whole number 0 in its text; the others are bound.
  std::string UpdateSql(BillingFile file, unsigned zeros) const {
    const TableShape& shape = ShapeOf(file);
    const std::vector<std::string_view> fields = FieldsOf(file);
    std::string sql = "update " + shape.name + " set ";
    int index = 1;
    for (std::size_t i = 0; i < fields.size(); ++i, ++index)
      sql += (i ? ", " : "") + QuotedName(fields[i]) +
             (zeros & (1u << i) ? std::string(" = 0") : " = ?" + std::to_string(index));
    sql += " where ";
    for (std::size_t i = 0; i < shape.identity.size(); ++i)
      sql += (i ? " and " : "") + shape.identity[i] + " = ?" + std::to_string(index++);
    for (std::string_view key : KeyFieldsOf(file))
      sql += " and " + QuotedName(key) + " is ?" + std::to_string(index++);
    return sql;
  }

  static CachedStatement Borrow(Connection& connection, const std::string& sql, std::string_view text) {
    connection.Handle();
    try {
      return connection.Cached(sql);
    } catch (const StoreError& error) {
      connection.Fail(error.Number(), text);
    }
  }

  std::vector<MemberRow> ReadMembers(sqlite3_stmt* stmt, std::string_view what) {
    std::vector<MemberRow> rows;
    const int ids = static_cast<int>(members_.identity.size());
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      MemberRow row;
      for (int i = 0; i < ids; ++i) row.identity.push_back(ColumnValue(stmt, i));
      row.acctnumber = ColumnValue(stmt, ids);
      for (std::size_t i = 0; i < row.balances.size(); ++i)
        row.balances[i] = ColumnValue(stmt, ids + 1 + static_cast<int>(i));
      rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) master_->Fail(rc, what);
    return rows;
  }

  // Most entries are sales and payments, which a walk only adds up: only a "BALFWD"
  // entry, the one kind a walk rewrites, is taken whole, with what its rewrite needs.
  // (Reading the rest of such an entry by a second look-up costs more than selecting it.)
  void ReadEntryRows(sqlite3_stmt* stmt, std::vector<LedgerEntry>& entries) {
    const int ids = static_cast<int>(entries_.identity.size());
    entries.reserve(lastEntryCount_);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      LedgerEntry& entry = entries.emplace_back();
      entry.architdate = ColumnValue(stmt, ids + 1);
      entry.architnum = ColumnValue(stmt, ids + 2);
      entry.aracctnum = ColumnValue(stmt, ids + 3);
      if (IsBalanceForwardItem(entry.architnum)) {
        entry.identity.reserve(static_cast<std::size_t>(ids));
        for (int i = 0; i < ids; ++i) entry.identity.push_back(ColumnValue(stmt, i));
        entry.armemberacctnum = ColumnValue(stmt, ids);
        for (std::size_t i = 0; i < entry.rewritten.size(); ++i)
          entry.rewritten[i] = ColumnValue(stmt, ids + 4 + static_cast<int>(i));
      } else {
        entry.rewritten[kArchittotal] = ColumnValue(stmt, ids + 4 + static_cast<int>(kArchittotal));
      }
    }
    if (rc != SQLITE_DONE) daily_->Fail(rc, "reading a member's entries in armonthly");
    lastEntryCount_ = std::max(lastEntryCount_, entries.size());
  }

  bool AnyRowOf(sqlite3_stmt* stmt, std::string_view what) {
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) daily_->Fail(rc, what);
    return rc == SQLITE_ROW;
  }

  static bool IsBalanceForwardItem(const FieldValue& architnum) {
    return (architnum.kind() == FieldValue::Kind::Text || architnum.kind() == FieldValue::Kind::Blob) &&
           architnum.text() == kBalanceForwardItem;
  }

  static void BindRange(sqlite3_stmt* stmt, double account, std::int32_t startDate, double cutoffDate) {
    BindNumber(stmt, 1, account);
    sqlite3_bind_int64(stmt, 2, startDate);
    BindNumber(stmt, 3, cutoffDate);
  }

  // The temporary database is part of the ledger file's write: an order made within a
  // write is undone with it, and must be made again.
  void ForgetUncommittedOrder() noexcept {
    if (orderUncommitted_) orderBuilt_ = false;
    orderUncommitted_ = false;
  }

  // Without the index each member's query would read the whole ledger. The ledger's
  // order by member is made once instead, in the program's own temporary database; the
  // billing file gains nothing. It is made again once another program has changed the
  // ledger: an entry added, deleted, moved to another date or member, or put in the rowid
  // of a deleted one is then where the index shows it.
  std::vector<LedgerEntry> ReadEntriesByOrder(double account, std::int32_t startDate, double cutoffDate,
                                              LedgerWalkVariant variant) {
    const std::int64_t version = daily_->DataVersion();
    if (!orderBuilt_ || orderStart_ != startDate || orderCutoff_ != cutoffDate || orderVersion_ != version) {
      orderBuilt_ = false;
      daily_->Execute("drop table if exists temp.quellat_ledger_order");
      CachedStatement build = daily_->Cached(
          "create temp table quellat_ledger_order as select _rowid_ as entry, armemberacctnum, "
          "architdate from " +
          entries_.name + " where architdate between ?2 and ?3 order by _rowid_");
      sqlite3_bind_int64(build.get(), 2, startDate);
      BindNumber(build.get(), 3, cutoffDate);
      const int rc = sqlite3_step(build.get());
      if (rc != SQLITE_DONE) daily_->Fail(rc, "ordering the ledger by member");
      daily_->Execute(
          "create index temp.quellat_ledger_order_member on quellat_ledger_order "
          "(armemberacctnum, architdate)");
      orderBuilt_ = true;
      orderUncommitted_ = orderUncommitted_ || sqlite3_get_autocommit(daily_->Handle()) == 0;
      orderStart_ = startDate;
      orderCutoff_ = cutoffDate;
      orderVersion_ = version;
    }
    std::vector<LedgerEntry> entries;
    {
      CachedStatement stmt = daily_->Cached(orderedEntriesSql_[variant == LedgerWalkVariant::Single]);
      BindRange(stmt.get(), account, startDate, cutoffDate);
      ReadEntryRows(stmt.get(), entries);
    }
    return entries;
  }

  std::shared_ptr<Connection> master_;
  std::shared_ptr<Connection> daily_;
  TableShape members_;
  TableShape entries_;
  bool hasIndex_ = false;
  // The texts of the statements each member runs, [1] for the Single variant or master2.mdb.
  std::string accountSql_;
  std::string memberSql_;
  std::array<std::string, 2> entriesSql_;
  std::array<std::string, 2> orderedEntriesSql_;
  std::array<std::string, 2> rowSql_;
  std::int64_t masterVersion_ = -1;
  std::int64_t dailyVersion_ = -1;
  // The update statements by the fields they set to zero, [0] daily.mdb, [1] master2.mdb;
  // the connections own them.
  std::array<std::unordered_map<unsigned, sqlite3_stmt*>, 2> updates_;
  // The member's rows written since BeginMember; the caller keeps them until EndMember.
  std::vector<const RowChange*> memberWritten_;
  bool inMember_ = false;
  std::size_t lastEntryCount_ = 0;  // to make room at once for a member's entries
  bool orderBuilt_ = false;
  bool orderUncommitted_ = false;  // made within a write of the ledger not yet committed
  std::int32_t orderStart_ = 0;
  double orderCutoff_ = 0;
  std::int64_t orderVersion_ = -1;  // the ledger's data version the order was made from
};

}  // namespace

std::unique_ptr<LedgerStore> OpenSqliteStore(ConnectionMode mode) {
  std::shared_ptr<Connection> master = Connection::Open(kMasterFile, mode);
  std::shared_ptr<Connection> daily = Connection::Open(kDailyFile, mode);
  return std::make_unique<SqliteStore>(std::move(master), std::move(daily));
}

}  // namespace quellat::ledger
