// The store on the billing files: checked writes, the write locks and what they see of
// other programs, the member savepoints, and the values as stored.
#include "ledger/LedgerStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "ledger/Money.h"
#include "ledger/StoreError.h"
#include "ledger/sqlite/SqliteStore.h"
#include "tests/support/JournalSamples.h"
#include "tests/support/LedgerFixture.h"

namespace quellat::ledger {
namespace {

using testing::LedgerFixture;
using testing::Schema;

// One layout of the files with the name shown when a test fails on it.
struct Variant {
  std::string name;
  Schema schema;
};

// The layouts of the billing files a store must work on alike.
std::vector<Variant> Variants() {
  // Gives seven layouts: three kinds of row identity under each of the two journal modes, and one
  // with no index on the ledger.
  std::vector<Variant> variants;
  for (bool wal : {true, false}) {
    const std::string journal = wal ? "WAL" : "rollback journal";
    Schema schema;
    schema.wal = wal;
    variants.push_back({journal + ", id primary key", schema});
    schema.primaryKey = false;
    variants.push_back({journal + ", rowid only", schema});
    // `primaryKey` is still false from the step before; the same `schema` is changed from one
    // layout to the next, so the order of these steps matters.
    schema.withoutRowid = true;
    variants.push_back({journal + ", without rowid", schema});
  }
  Schema scanned;
  scanned.ledgerIndex = false;
  variants.push_back({"WAL, no ledger index", scanned});
  return variants;
}

// `text` must be a valid amount, since the parse result is dereferenced unchecked.
FieldValue Amount(const char* text) { return FieldValue::FromMoney(*Money::FromText(text, "test")); }

// The balances a run leaves: the total in balfwd and bal130, the others 0.
std::vector<FieldValue> Balances(const char* total) {
  // The order is that of `MemberRow::balances`, which starts balfwd, balcurrent, bal130, bal3160.
  // The total therefore stands at positions 0 and 2.
  const FieldValue zero = Amount("0");
  return {Amount(total), zero, Amount(total), zero, zero, zero, zero};
}

// The fields of a rewritten "BALFWD" entry holding `total`.
std::vector<FieldValue> Rewrite(const char* total) {
  // Eight values in the order of `LedgerEntry::rewritten`; the total goes into the first two,
  // architbase and archittotal.
  const FieldValue zero = FieldValue::Integer(0);
  return {Amount(total), Amount(total), zero, zero, zero, zero, zero, zero};
}

// Builds the change from a row as read. The account number is the key the row must still hold when
// it is written, the balances are those read, and `values` must line up with them one for one.
RowChange MemberChange(const MemberRow& row, std::vector<FieldValue> values) {
  return {BillingFile::Master,
          row.identity,
          {row.acctnumber},
          {row.balances.begin(), row.balances.end()},
          std::move(values)};
}

// An entry's key is its member, date and item number together, so a change to any of the three by
// another program makes `Write` refuse. The entry must have been read whole, or its identity and
// member number are lacking.
RowChange EntryChange(const LedgerEntry& entry, std::vector<FieldValue> values) {
  return {BillingFile::Daily,
          entry.identity,
          {entry.armemberacctnum, entry.architdate, entry.architnum},
          {entry.rewritten.begin(), entry.rewritten.end()},
          std::move(values)};
}

// Expects exactly one member. Otherwise the test is marked failed but goes on with an empty row,
// as a helper that returns a value cannot use a fatal assertion.
MemberRow MemberOf(LedgerStore& store, double account) {
  std::vector<MemberRow> rows = store.SelectAccount(account);
  if (rows.size() != 1) {
    ADD_FAILURE() << rows.size() << " members " << account;
    return {};
  }
  return rows.front();
}

// The member's one entry of `date`.
LedgerEntry EntryOf(LedgerStore& store, double account, std::int32_t date) {
  // The same date serves as start and cutoff, which works because both ends are included. The
  // batch variant is used because the single-account one leaves out starred entries.
  std::vector<LedgerEntry> entries = store.ReadEntries(account, date, date, LedgerWalkVariant::Batch);
  if (entries.size() != 1) {
    ADD_FAILURE() << entries.size() << " entries " << account << " " << date;
    return {};
  }
  return entries.front();
}

// The change of the member's one entry of `date` to `values`. Only a "BALFWD" entry comes
// with what its change needs; any other is taken as ReadRow gives it, by the identity
// another program sees.
RowChange EntryChangeAt(LedgerStore& store, const LedgerFixture& fixture, double account, std::int32_t date,
                        std::vector<FieldValue> values) {
  // Entries other than "BALFWD" come from `ReadEntries` without identity or member number, so a
  // change built from one would name no row. For those the identity is looked up through the
  // fixture, and `ReadRow` supplies the key and values.
  const LedgerEntry entry = EntryOf(store, account, date);
  if (entry.architnum == FieldValue::Text(std::string(kBalanceForwardItem)))
    return EntryChange(entry, std::move(values));
  const RowIdentity identity =
      fixture.EntryIdentity("armemberacctnum = " + *TextOf(FieldValue::Real(account)) +
                            " and architdate = " + std::to_string(date));
  const std::optional<LedgerStore::StoredRow> row = store.ReadRow(BillingFile::Daily, identity);
  if (!row) {
    ADD_FAILURE() << "no row " << account << " " << date;
    return {};
  }
  return {BillingFile::Daily, identity, row->key, row->values, std::move(values)};
}

// A value with its stored kind: "int:11", "real:0.5", "text:BALFWD", "null".
std::string Kinded(const FieldValue& value) {
  // The kind is put before the value because the tests must tell 0 stored as an integer from 0
  // stored as a real or a text, which the value alone would hide.
  switch (value.kind()) {
    case FieldValue::Kind::Null: return "null";
    case FieldValue::Kind::Integer: return "int:" + *TextOf(value);
    case FieldValue::Kind::Real: return "real:" + *TextOf(value);
    case FieldValue::Kind::Text: return "text:" + value.text();
    case FieldValue::Kind::Blob: return "blob:" + value.text();
  }
  return "?";
}

// An empty list gives an empty string, so an entry read without its identity shows as "[]".
std::string Kinded(const std::vector<FieldValue>& values) {
  std::string seen;
  for (const FieldValue& value : values) seen += (seen.empty() ? "" : " ") + Kinded(value);
  return seen;
}

// "[identity] armemberacctnum architdate architnum aracctnum | the rewrite fields".
std::string Kinded(const LedgerEntry& e) {
  return "[" + Kinded(e.identity) + "] " +
         Kinded({e.armemberacctnum, e.architdate, e.architnum, e.aracctnum}) + " | " +
         Kinded({e.rewritten.begin(), e.rewritten.end()});
}

// Takes `file`'s write lock as another program does, waiting 20 ms at most; SQLite's
// result, the lock let go at once.
// Within a write already begun: one member's rows, kept, and both files committed. True
// when every row was written.
bool StoreMember(LedgerStore& store, std::initializer_list<RowChange> changes) {
  store.BeginMember();
  bool written = true;
  // `Write` stands first in the expression so that it runs for each change even after one was
  // refused. With the operands swapped, the first refusal would skip the remaining rows.
  for (const RowChange& change : changes) written = store.Write(change) && written;
  // The member is kept even if a row was refused; callers check the returned flag and then the
  // files.
  store.EndMember(true);
  store.Commit(BillingFile::Daily);
  store.Commit(BillingFile::Master);
  return written;
}

// Opens a connection of its own, because SQLite makes two connections contend for a lock even
// within one process. SQLITE_OK means that the file was free, SQLITE_BUSY that someone held it.
int OtherBeginsWrite(const char* file) {
  sqlite3* db = nullptr;
  sqlite3_open(file, &db);
  sqlite3_busy_timeout(db, 20);
  // "begin immediate" asks for the write lock at once; a plain "begin" would take none until the
  // first statement and so tell nothing.
  const int rc = sqlite3_exec(db, "begin immediate", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return rc;
}

// Two members, each with entries; 1002 and its 20050500 entry are the last rows.
void AddMembers(LedgerFixture& fixture) {
  // `AddMember` fills the seven balances with 11 to 17, which later checks rely on to recognise an
  // unwritten member.
  fixture.AddMember(1001);
  fixture.AddMember(1002);
  fixture.AddEntries({{1001, 20050400, "BALFWD", 0, "100"},
                      {1001, 20050410, std::nullopt, 4000, "5"},
                      {1002, 20050400, "BALFWD", 0, "200"},
                      {1002, 20050500, "BALFWD", 0, "0"}});
}

// Reads a row, lets another program change it, then writes by the old identity. `Write` must
// succeed exactly when the row still has the key that was read, and a refused write must leave the
// file as it was.
TEST(SqliteStore, WriteOnlyWhileTheRowHoldsItsKey) {
  struct Case {
    const char* name;
    BillingFile file;
    double account;
    std::int32_t date;                           // of the entry written; 0: the member's row
    // A null function means that no other program steps in.
    std::function<void(LedgerFixture&)> change;  // by another program, after the read
    bool written;
  } cases[] = {
      {"member as read", BillingFile::Master, 1002, 0, nullptr, true},
      {"member renumbered", BillingFile::Master, 1002, 0,
       [](LedgerFixture& f) {
         // The row keeps its place and only its number changes, so the identity still finds it and
         // the key alone reveals the change.
         f.Exec("master2.mdb", "update ar set acctnumber = 1009 where acctnumber = 1002");
       },
       false},
      {"member deleted", BillingFile::Master, 1002, 0,
       [](LedgerFixture& f) { f.Exec("master2.mdb", "delete from ar where acctnumber = 1002"); }, false},
      {"last member deleted, another added in its row", BillingFile::Master, 1002, 0,
       [](LedgerFixture& f) {
         // SQLite numbers a new row one above the highest rowid in use. Deleting the last member
         // and adding 1003 therefore puts a different member under the identity that was read, and
         // a write checked by identity alone would overwrite it.
         f.Exec("master2.mdb", "delete from ar where acctnumber = 1002");
         f.AddMember(1003);
       },
       false},
      {"entry as read", BillingFile::Daily, 1001, 20050400, nullptr, true},
      {"entry without an architnum as read", BillingFile::Daily, 1001, 20050410, nullptr, true},
      {"entry's architnum changed", BillingFile::Daily, 1001, 20050400,
       [](LedgerFixture& f) {
         f.Exec("daily.mdb",
                "update armonthly set architnum = 'BALFWD2' where architdate = 20050400 and armemberacctnum "
                "= 1001");
       },
       false},
      {"entry given an architnum", BillingFile::Daily, 1001, 20050410,
       [](LedgerFixture& f) {
         // The key was read with a null item number. Null must match null in the case where
         // nothing changed, yet must not match '1001' here.
         f.Exec("daily.mdb", "update armonthly set architnum = '1001' where architnum is null");
       },
       false},
      {"entry's architdate changed", BillingFile::Daily, 1001, 20050400,
       [](LedgerFixture& f) {
         f.Exec("daily.mdb",
                "update armonthly set architdate = 20050401 where architdate = 20050400 and armemberacctnum "
                "= 1001");
       },
       false},
      {"entry moved to another member", BillingFile::Daily, 1001, 20050400,
       [](LedgerFixture& f) {
         f.Exec("daily.mdb",
                "update armonthly set armemberacctnum = 1003 where architdate = 20050400 and armemberacctnum "
                "= 1001");
       },
       false},
      {"entry deleted", BillingFile::Daily, 1001, 20050400,
       [](LedgerFixture& f) {
         f.Exec("daily.mdb", "delete from armonthly where architdate = 20050400 and armemberacctnum = 1001");
       },
       false},
      {"last entry deleted, another added in its row", BillingFile::Daily, 1002, 20050500,
       [](LedgerFixture& f) {
         // The same reuse of a row number for the ledger. Where the identity includes the member
         // number, the new entry of 1001 has a different identity and the old one finds no row.
         f.Exec("daily.mdb", "delete from armonthly where architdate = 20050500");
         f.AddEntries({{1001, 20050600, "BALFWD", 0, "0"}});
       },
       false},
      // Only the key is checked: the balances may have moved since (BeginWrite tells that).
      {"member's balance changed", BillingFile::Master, 1002, 0,
       [](LedgerFixture& f) { f.Exec("master2.mdb", "update ar set bal121 = 99 where acctnumber = 1002"); },
       true},
  };
  for (const Variant& v : Variants()) {
    for (const Case& c : cases) {
      const std::string label = v.name + ": " + c.name;
      LedgerFixture fixture(v.schema);
      AddMembers(fixture);
      auto store = OpenSqliteStore();
      // Comes before the reads, so that a write by another program at any time after them is
      // noticed by `BeginWrite`.
      store->MarkReads();
      // The change is built before the other program acts, so it carries the key and identity of
      // the row as it was then.
      const RowChange change = c.date == 0
                                   ? MemberChange(MemberOf(*store, c.account), Balances("130"))
                                   : EntryChangeAt(*store, fixture, c.account, c.date, Rewrite("130"));
      if (c.change) c.change(fixture);
      // What the identity leads to after the other program's change, kept to compare with what
      // `Write` decides later.
      const std::optional<LedgerStore::StoredRow> stored = store->ReadRow(c.file, change.identity);
      // A row in the place of the one read, with another key: the case is worth its name
      // where the place is a number alone (in armonthly WITHOUT ROWID it holds the member).
      if (std::string_view(c.name).find("in its row") != std::string_view::npos &&
          change.identity.size() == 1) {
        // Makes sure the case tests what it claims: a row must exist at the old identity and have
        // another key. If the number were not reused, the refusal would only prove that the row is
        // gone.
        ASSERT_TRUE(stored && stored->key != change.key) << label;
      }
      const std::string file(FileNameOf(c.file));
      // Taken after the other program's change, so that any difference found later comes from the
      // store.
      const std::string before = fixture.Dump(file);
      const std::string otherMember = fixture.Picture(c.account == 1001 ? 1002 : 1001);

      // False reports that another program wrote, but the locks are held all the same, and the
      // write below goes ahead. It is then up to the key check of each row.
      EXPECT_EQ(store->BeginWrite(), c.change == nullptr) << label;
      EXPECT_EQ(StoreMember(*store, {change}), c.written) << label;

      // What Write did agrees with what ReadRow saw.
      EXPECT_EQ(stored && stored->key == change.key, c.written) << label;
      // A refused change must leave no trace, although its member was kept and both files were
      // committed.
      if (!c.written) {
        EXPECT_EQ(fixture.Dump(file), before) << label;
        continue;
      }
      EXPECT_NE(fixture.Dump(file), before) << label;
      const std::optional<LedgerStore::StoredRow> now = store->ReadRow(c.file, change.identity);
      ASSERT_TRUE(now) << label;
      ASSERT_EQ(now->values.size(), change.newValues.size()) << label;
      // `HoldsValue` compares what the field amounts to and not its stored kind, since a column
      // may store a number in another kind than the one given.
      for (std::size_t i = 0; i < now->values.size(); ++i)
        EXPECT_TRUE(HoldsValue(now->values[i], change.newValues[i])) << label << " field " << i;
      EXPECT_EQ(fixture.Picture(c.account == 1001 ? 1002 : 1001), otherMember) << label;
    }
  }
}

// The answer depends on commits to either file since `MarkReads`, whatever they touched: a new
// table unrelated to the ledger counts, while a change rolled back does not.
TEST(SqliteStore, BeginWriteTellsWhetherAnotherProgramWroteSinceMarkReads) {
  struct Case {
    const char* name;
    const char* file;
    const char* sql;  // committed by another program; none: nothing
    // Whether the SQL runs before the mark, in which case it must not be reported.
    bool beforeMarkReads;
    bool unchanged;
  } cases[] = {
      {"nothing written", nullptr, nullptr, false, true},
      {"a member changed", "master2.mdb", "update ar set bal121 = 1 where acctnumber = 1001", false, false},
      {"a member deleted", "master2.mdb", "delete from ar where acctnumber = 1002", false, false},
      {"an entry changed", "daily.mdb", "update armonthly set archittotal = 7 where architdate = 20050400",
       false, false},
      {"another table of the ledger file", "daily.mdb",
       "create table notes (a); insert into notes values (1)", false, false},
      {"a write undone", "daily.mdb", "begin; update armonthly set archittotal = 1; rollback", false, true},
      {"written before MarkReads", "master2.mdb", "update ar set bal121 = 1", true, true},
  };
  for (const Variant& v : Variants()) {
    for (const Case& c : cases) {
      LedgerFixture fixture(v.schema);
      AddMembers(fixture);
      auto store = OpenSqliteStore();
      // Lets the store read the file before the mark, so the case of a write between this read and
      // `MarkReads` shows that the mark is the starting point and not the first read.
      store->SelectAccount(1001);
      if (c.sql && c.beforeMarkReads) fixture.Exec(c.file, c.sql);
      store->MarkReads();
      store->ReadEntries(1001, 20050400, 20050632, LedgerWalkVariant::Batch);
      if (c.sql && !c.beforeMarkReads) fixture.Exec(c.file, c.sql);
      EXPECT_EQ(store->BeginWrite(), c.unchanged) << v.name << ": " << c.name;
      // Needed after either answer, because `BeginWrite` takes the locks even when it returns
      // false.
      store->AbandonWrite();
    }
  }
}

// A run writes in several batches after a single `MarkReads`. If the store's own commits counted
// as foreign writes, the second batch would always be reported as changed.
TEST(SqliteStore, ItsOwnCommitsAreNoOtherProgramsWrites) {
  for (const Variant& v : Variants()) {
    LedgerFixture fixture(v.schema);
    AddMembers(fixture);
    auto store = OpenSqliteStore();
    store->MarkReads();
    const RowChange member = MemberChange(MemberOf(*store, 1001), Balances("130"));
    const RowChange entry = EntryChange(EntryOf(*store, 1001, 20050400), Rewrite("130"));
    ASSERT_TRUE(store->BeginWrite()) << v.name;
    EXPECT_TRUE(StoreMember(*store, {entry, member})) << v.name;
    // The next batch of the same run.
    EXPECT_TRUE(store->BeginWrite()) << v.name;
    store->AbandonWrite();
    // The control for the check above: the same store, with the same mark, must still notice a
    // real foreign write after its own commits.
    fixture.Exec("daily.mdb", "update armonthly set archittax = 1");
    EXPECT_FALSE(store->BeginWrite()) << v.name;
    store->AbandonWrite();
  }
}

// Follows the locks through one write. Both are taken together by `BeginWrite`, and each ends with
// its own file's commit, so between the two commits the ledger is free and the member file is
// still locked.
TEST(SqliteStore, BeginWriteHoldsEachFileUntilItsCommit) {
  for (const Variant& v : Variants()) {
    LedgerFixture fixture(v.schema);
    AddMembers(fixture);
    auto store = OpenSqliteStore();
    store->MarkReads();
    // Marking reads must not lock anything; without this check a lock left over from it could be
    // mistaken for that of `BeginWrite`.
    ASSERT_EQ(OtherBeginsWrite("daily.mdb"), SQLITE_OK) << v.name;
    ASSERT_TRUE(store->BeginWrite()) << v.name;
    EXPECT_EQ(OtherBeginsWrite("daily.mdb"), SQLITE_BUSY) << v.name;
    EXPECT_EQ(OtherBeginsWrite("master2.mdb"), SQLITE_BUSY) << v.name;
    store->BeginMember();
    // The rows are read while the locks are held, which also shows that the store can read its own
    // files during a write.
    EXPECT_TRUE(store->Write(EntryChange(EntryOf(*store, 1001, 20050400), Rewrite("130"))));
    EXPECT_TRUE(store->Write(MemberChange(MemberOf(*store, 1001), Balances("130"))));
    store->EndMember(true);
    // Ending a member only closes its savepoint. The transaction around it, and so the lock, goes
    // on.
    EXPECT_EQ(OtherBeginsWrite("daily.mdb"), SQLITE_BUSY) << v.name;
    store->Commit(BillingFile::Daily);
    EXPECT_EQ(OtherBeginsWrite("daily.mdb"), SQLITE_OK) << v.name;
    EXPECT_EQ(OtherBeginsWrite("master2.mdb"), SQLITE_BUSY) << v.name;
    // Until its commit the member file's change is the store's alone.
    EXPECT_EQ(fixture.Seen("master2.mdb", "select balfwd from ar where acctnumber = 1001"), "int:11")
        << v.name;
    // The ledger's new total is visible to others as soon as its own commit is done, although the
    // member file is not yet committed.
    EXPECT_EQ(fixture.Seen("daily.mdb",
                           "select archittotal from armonthly where architdate = 20050400 "
                           "and armemberacctnum = 1001"),
              "int:130")
        << v.name;
    store->Commit(BillingFile::Master);
    EXPECT_EQ(OtherBeginsWrite("master2.mdb"), SQLITE_OK) << v.name;
    EXPECT_EQ(fixture.Seen("master2.mdb", "select balfwd from ar where acctnumber = 1001"), "int:130")
        << v.name;
  }
}

// The race between a comparison and the write lock. In WAL mode another program may
// commit after the snapshot, and then the lock is refused, so that nothing is written from
// a comparison that commit came after; the next snapshot sees it. With a rollback journal
// the snapshot's shared lock keeps the other program's commit off until the write is done.
TEST(SqliteStore, NothingCommitsBetweenASnapshotAndItsWriteLock) {
  for (const Variant& v : Variants()) {
    LedgerFixture fixture(v.schema);
    AddMembers(fixture);
    auto store = OpenSqliteStore();
    // The count before any foreign commit. It is compared with a later one and not with a fixed
    // number.
    const std::uint64_t seen = store->OthersSeen();
    store->BeginSnapshot();
    sqlite3* other = nullptr;
    sqlite3_open("daily.mdb", &other);
    sqlite3_busy_timeout(other, 20);
    // A table without rowid does not number its rows by itself, so there the statement must supply
    // an id, one above the highest.
    const std::string sale =
        v.schema.withoutRowid
            ? "insert into armonthly (id, armemberacctnum, architdate, architnum, aracctnum, "
              "archittotal) values ((select max(id) + 1 from armonthly), 1001, 20050420, "
              "'S1', 4000, 1)"
            : "insert into armonthly (armemberacctnum, architdate, architnum, aracctnum, "
              "archittotal) values (1001, 20050420, 'S1', 4000, 1)";
    const int posted = sqlite3_exec(other, sale.c_str(), nullptr, nullptr, nullptr);
    // With a write-ahead log a reader does not block a writer, so the sale is committed. The
    // store's snapshot is now older than the file, and SQLite does not let such a snapshot become
    // a write.
    if (v.schema.wal) {
      EXPECT_EQ(posted, SQLITE_OK) << v.name;
      EXPECT_FALSE(store->LockForWrite()) << v.name;
      // A new snapshot is needed before trying again, since repeating the lock on the old one
      // would be refused again.
      store->BeginSnapshot();
      EXPECT_GT(store->OthersSeen(), seen) << v.name;
      EXPECT_TRUE(store->LockForWrite()) << v.name;
      // The entries of 20050400 and 20050410 and the new sale of 20050420 make three, so the
      // snapshot that got the lock includes the commit that had caused the refusal.
      EXPECT_EQ(store->ReadEntries(1001, 20050400, 20050632, LedgerWalkVariant::Batch).size(), 3u) << v.name;
    } else {
      // The other program cannot commit past the snapshot's shared lock and gives up after 20 ms.
      // Its statement is undone, so the store's own request for the lock then succeeds.
      EXPECT_EQ(posted, SQLITE_BUSY) << v.name;
      EXPECT_TRUE(store->LockForWrite()) << v.name;
    }
    store->AbandonWrite();
    sqlite3_close(other);
  }
}

// Closing any descriptor of a file drops every POSIX lock the process holds on it: a
// reader opened while the store holds the write locks must leave another process locked
// out (here asked of the lock byte a rollback journal's writer holds).
TEST(SqliteStore, AReaderOpenedDuringAWriteLeavesTheFilesLocked) {
  // A rollback journal is chosen because its write lock sits on the database file itself, where
  // another process can ask for it; a write-ahead log keeps its locks elsewhere.
  Schema schema;
  schema.wal = false;
  LedgerFixture fixture(schema);
  AddMembers(fixture);
  auto store = OpenSqliteStore();
  store->MarkReads();
  ASSERT_TRUE(store->BeginWrite());
  // The step under test. The reader is opened while the locks are held, and it then really reads,
  // so a descriptor opened or closed on the way has its chance to drop them.
  std::unique_ptr<LedgerStore> reader = store->OpenReader();
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->ReadEntries(1001, 20050400, 20050632, LedgerWalkVariant::Batch).size(), 2u);
  // The question must come from another process: POSIX locks belong to the process, and F_GETLK
  // does not report those of the caller itself.
  const int exitCode = testing::ExitCodeOfChild([] {
    for (const char* file : {"daily.mdb", "master2.mdb"}) {
      const int fd = ::open(file, O_RDWR);
      // SQLite's reserved lock: the byte after the pending byte at 1 GiB.
      struct flock reserved {};
      // F_GETLK sets no lock. It asks whether this one could be set and changes l_type to F_UNLCK
      // if so; otherwise it describes the lock in the way. F_UNLCK therefore means that the file
      // is free to write.
      reserved.l_type = F_WRLCK;
      reserved.l_whence = SEEK_SET;
      reserved.l_start = 0x40000001;
      reserved.l_len = 1;
      // `_exit` ends the child at once, without running the exit handlers or destructors copied
      // from the parent, such as those of the fixture.
      if (fd < 0 || ::fcntl(fd, F_GETLK, &reserved) != 0 || reserved.l_type == F_UNLCK) _exit(1);
    }
    _exit(0);
  });
  EXPECT_EQ(exitCode, 0) << "1: another process could have written the files";
  reader->Close();
  store->AbandonWrite();
}

// With a rollback journal a writer whose changed pages outgrow its cache would move them
// into the file before the commit, under the file's exclusive lock: a reader beginning
// then would wait for that lock while the commit waits for the reader.
TEST(SqliteStore, AWriteLargerThanItsCacheLetsItsReadersReadUntilTheCommit) {
  // Rewrites enough rows in one transaction to exceed the cache, then lets a reader and the commit
  // overlap. Success means that the read raises no error, neither side waits long and all rows
  // arrive.
  Schema schema;
  schema.wal = false;
  LedgerFixture fixture(schema);
  fixture.AddMember(1001);
  // 3,000 "BALFWD" entries of 4 KiB each, a page or more each: more than the cache holds.
  fixture.Exec(
      "daily.mdb",
      "with recursive n(k) as (select 0 union all select k + 1 from n where k < 2999) "
      "insert into armonthly (armemberacctnum, architdate, architnum, aracctnum, archittotal, descr) "
      "select 1001, 20050400 + k, 'BALFWD', 0, k, printf('%.4000c', 'x') from n");
  auto store = OpenSqliteStore();
  // The entries are dated 20050400 to 20053399, so this range takes in all 3,000.
  const std::vector<LedgerEntry> entries =
      store->ReadEntries(1001, 20050400, 20053400, LedgerWalkVariant::Batch);
  ASSERT_EQ(entries.size(), 3000u);
  std::vector<RowChange> changes;
  for (const LedgerEntry& entry : entries) changes.push_back(EntryChange(entry, Rewrite("7")));
  // Opened before the write starts, so that during the write it has only to read.
  std::unique_ptr<LedgerStore> reader = store->OpenReader();
  store->MarkReads();
  ASSERT_TRUE(store->BeginWrite());
  store->BeginMember();
  for (const RowChange& change : changes) ASSERT_TRUE(store->Write(change));
  store->EndMember(true);

  // Set by the reading thread and looked at only after `join`, so it needs no lock.
  std::string failure;
  const auto began = std::chrono::steady_clock::now();
  // The error is caught inside the thread, since an exception leaving a thread's function would
  // end the whole program.
  std::thread reading([&] {
    try {
      reader->ReadEntries(1001, 20050400, 20050400, LedgerWalkVariant::Batch);
    } catch (const StoreError& error) {
      failure = error.Text();
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the reader is reading
  store->Commit(BillingFile::Daily);
  store->Commit(BillingFile::Master);
  reading.join();
  EXPECT_EQ(failure, "");
  // Catches the case in which reader and commit do get through, but only after waiting for each
  // other.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
  // Counting the rows confirms that the large transaction was committed whole.
  EXPECT_EQ(fixture.Seen("daily.mdb", "select count(*) from armonthly where archittotal = 7"), "int:3000");
  reader->Close();
}

// Three members share one transaction and the middle one is given up. The members before and after
// it must still be stored, which needs a savepoint for each member and not a rollback of the whole
// write.
TEST(SqliteStore, EndMemberWithoutKeepingUndoesThatMemberOnly) {
  for (const Variant& v : Variants()) {
    LedgerFixture fixture(v.schema);
    AddMembers(fixture);
    fixture.AddMember(1003);
    fixture.AddEntries({{1003, 20050400, "BALFWD", 0, "300"}});
    auto store = OpenSqliteStore();
    store->MarkReads();
    // All changes are built before the lock is taken, entry first and member row second.
    std::vector<std::vector<RowChange>> members;
    for (double account : {1001.0, 1002.0, 1003.0})
      members.push_back({EntryChange(EntryOf(*store, account, 20050400), Rewrite("130")),
                         MemberChange(MemberOf(*store, account), Balances("130"))});
    const std::string untouched = fixture.Picture(1002);
    ASSERT_TRUE(store->BeginWrite());
    for (std::size_t i = 0; i < members.size(); ++i) {
      store->BeginMember();
      for (const RowChange& change : members[i]) EXPECT_TRUE(store->Write(change)) << v.name;
      // Index 1 is member 1002. Both its writes succeeded above, so its unchanged picture can only
      // come from undoing them.
      store->EndMember(i != 1);
    }
    store->Commit(BillingFile::Daily);
    store->Commit(BillingFile::Master);
    // Entry and balances show 130, while the sale of 20050410, which was not in the changes, keeps
    // its 5.
    EXPECT_EQ(fixture.Picture(1001), "20050400 BALFWD 130* | 20050410 null 5 || ar 130 0 130 0 0 0 0")
        << v.name;
    EXPECT_EQ(fixture.Picture(1002), untouched) << v.name;
    EXPECT_EQ(fixture.Picture(1003), "20050400 BALFWD 130* || ar 130 0 130 0 0 0 0") << v.name;
  }
}

// Gives up a write at three stages. What was committed stays, everything else is undone in both
// files, and the store must be usable afterwards.
TEST(SqliteStore, AbandonWriteUndoesWhatIsNotCommitted) {
  struct Case {
    const char* name;
    // Set only together with `memberEnded`, as a member's savepoint must be closed before its file
    // is committed.
    bool dailyCommitted;
    bool memberEnded;
  } cases[] = {
      {"within a member", false, false},
      {"after a member", false, true},
      {"after the ledger's commit", true, true},
  };
  for (const Variant& v : Variants()) {
    for (const Case& c : cases) {
      const std::string label = v.name + ": " + c.name;
      LedgerFixture fixture(v.schema);
      AddMembers(fixture);
      auto store = OpenSqliteStore();
      store->MarkReads();
      const RowChange entry = EntryChange(EntryOf(*store, 1001, 20050400), Rewrite("130"));
      const RowChange member = MemberChange(MemberOf(*store, 1001), Balances("130"));
      // Both files are dumped before the write, to be compared row for row after it was abandoned.
      const std::string master = fixture.Dump("master2.mdb");
      const std::string daily = fixture.Dump("daily.mdb");
      ASSERT_TRUE(store->BeginWrite()) << label;
      store->BeginMember();
      EXPECT_TRUE(store->Write(entry)) << label;
      EXPECT_TRUE(store->Write(member)) << label;
      // When skipped, the member's savepoint is still open, and `AbandonWrite` must undo it along
      // with the transaction around it.
      if (c.memberEnded) store->EndMember(true);
      if (c.dailyCommitted) store->Commit(BillingFile::Daily);
      store->AbandonWrite();

      EXPECT_EQ(fixture.Dump("master2.mdb"), master) << label;
      // The stage between the two commits: the ledger already has 130 for good, while the member
      // row keeps its old balances 11 to 17. Abandoning cannot take the ledger's commit back.
      if (c.dailyCommitted) {
        EXPECT_EQ(fixture.Picture(1001), "20050400 BALFWD 130* | 20050410 null 5 || ar 11 12 13 14 15 16 17")
            << label;
      } else {
        EXPECT_EQ(fixture.Dump("daily.mdb"), daily) << label;
      }
      // The locks are gone, and the store can write again.
      EXPECT_EQ(OtherBeginsWrite("daily.mdb"), SQLITE_OK) << label;
      EXPECT_EQ(OtherBeginsWrite("master2.mdb"), SQLITE_OK) << label;
      // True also where the ledger was committed before, as the store's own commit is no foreign
      // write.
      ASSERT_TRUE(store->BeginWrite()) << label;
      EXPECT_TRUE(StoreMember(*store, {member})) << label;
      EXPECT_EQ(fixture.Seen("master2.mdb", "select bal130 from ar where acctnumber = 1001"), "int:130")
          << label;
    }
  }
}

// The file's rows with field `index` (0 is the row identity) of row `row` made `value`.
std::string WithField(const std::string& dump, std::size_t row, std::size_t index, const std::string& value) {
  // Takes the dump apart at line ends and the chosen line at commas, then puts it together with
  // one field replaced. Values must hold no comma. A row or field out of range throws from `at`,
  // which fails the test instead of reading past the end.
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = dump.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(dump.substr(at, end - at));
  std::vector<std::string> fields;
  // The last field runs to the end of the line. `end` is then npos and `at` wraps to 0, but the
  // condition ends the loop before it is used.
  for (std::size_t at = 0, end = 0; end != std::string::npos; at = end + 1) {
    end = lines.at(row).find(',', at);
    fields.push_back(lines[row].substr(at, end == std::string::npos ? end : end - at));
  }
  fields.at(index) = value;
  std::string joined, result;
  for (std::size_t i = 0; i < fields.size(); ++i) joined += (i ? "," : "") + fields[i];
  lines[row] = joined;
  for (const std::string& line : lines) result += line + "\n";
  return result;
}

// The row written has a neighbour with the same member and another with the same date, so a write
// that matched on only part of the key would change one of them and show in the dump.
TEST(SqliteStore, WritesOnlyItsFieldsAndOnlyItsRow) {
  for (const Variant& v : Variants()) {
    LedgerFixture fixture(v.schema);
    fixture.AddEntries({{7, 20050400, "BALFWD", 0, "100"},
                        {7, 20050500, "BALFWD", 0, "999"},
                        {8, 20050500, "BALFWD", 0, "999"}});
    fixture.Exec("daily.mdb", "update armonthly set descr = 'keep me', qty = 42.5");
    const std::string before = fixture.Dump("daily.mdb");
    auto store = OpenSqliteStore();
    store->MarkReads();
    const LedgerEntry entry = EntryOf(*store, 7, 20050500);
    // Starts from the values as read and alters two. All eight fields belong to the change, so the
    // other six must come out exactly as they were, stored kind included.
    std::vector<FieldValue> values(entry.rewritten.begin(), entry.rewritten.end());
    // 3000 units of a ten-thousandth are 0.3.
    values[kArchittotal] = FieldValue::FromMoney(Money::FromUnits(3000));
    values[4] = FieldValue::Integer(0);  // mincode
    ASSERT_TRUE(store->BeginWrite());
    EXPECT_TRUE(StoreMember(*store, {EntryChange(entry, values)})) << v.name;
    // In the second row, after its identity, fields 8 and 11 are archittotal and mincode;
    // 9 and 12 with an id column.
    const std::size_t shift = v.schema.primaryKey || v.schema.withoutRowid ? 1 : 0;
    EXPECT_EQ(fixture.Dump("daily.mdb"),
              WithField(WithField(before, 1, 8 + shift, "real:0.3"), 1, 11 + shift, "int:0"))
        << v.name;
  }
}

// SQLite converts a value by the column's declared type: REAL and DOUBLE turn 120 into 120.0, TEXT
// turns it into the text 120, and the others keep whole numbers as integers and 0.3 as a real. The
// table fixes these stored forms, and the amounts must read back equal from all of them.
TEST(SqliteStore, WrittenValuesKeepTheirExactTypeInEachColumnType) {
  struct Case {
    const char* type;
    const char* whole;     // how 120 lands
    const char* tenth;     // 0.3
    const char* negative;  // -30.25
    const char* zero;      // 0
  } cases[] = {
      {"CURRENCY", "int:120", "real:0.3", "real:-30.25", "int:0"},
      {"NUMERIC", "int:120", "real:0.3", "real:-30.25", "int:0"},
      {"DECIMAL(19,4)", "int:120", "real:0.3", "real:-30.25", "int:0"},
      {"MONEY", "int:120", "real:0.3", "real:-30.25", "int:0"},
      {"INTEGER", "int:120", "real:0.3", "real:-30.25", "int:0"},
      {"", "int:120", "real:0.3", "real:-30.25", "int:0"},
      {"REAL", "real:120.0", "real:0.3", "real:-30.25", "real:0.0"},
      {"DOUBLE", "real:120.0", "real:0.3", "real:-30.25", "real:0.0"},
      {"TEXT", "text:120", "text:0.3", "text:-30.25", "text:0"},
  };
  for (const Case& c : cases) {
    for (const Variant& v : Variants()) {
      const std::string label = v.name + ", " + c.type;
      // A copy, because `v` is constant and only the type of the amount columns is to differ from
      // the layout.
      Schema schema = v.schema;
      schema.amount = c.type;
      LedgerFixture fixture(schema);
      AddMembers(fixture);
      auto store = OpenSqliteStore();
      store->MarkReads();
      const MemberRow member = MemberOf(*store, 1001);
      // The total fills balfwd and bal130 with 120. Positions 1 and 3, balcurrent and bal3160,
      // then get the fraction and the negative amount, so one row covers all four kinds of value.
      std::vector<FieldValue> balances = Balances("120");
      balances[1] = Amount("0.3");
      balances[3] = Amount("-30.25");
      const LedgerEntry entry = EntryOf(*store, 1001, 20050400);
      std::vector<FieldValue> rewrite = Rewrite("120");
      // Position 2 is archittax; architsrvchg after it keeps its 0.
      rewrite[2] = Amount("0.3");
      ASSERT_TRUE(store->BeginWrite());
      EXPECT_TRUE(StoreMember(*store, {MemberChange(member, balances), EntryChange(entry, rewrite)}))
          << label;

      // Looks at the stored form through the fixture. The store's own reading below would hide a
      // wrong kind, as it turns each form into an amount.
      EXPECT_EQ(fixture.Seen("master2.mdb", "select balfwd from ar where acctnumber = 1001"), c.whole)
          << label;
      EXPECT_EQ(fixture.Seen("master2.mdb", "select balcurrent from ar where acctnumber = 1001"), c.tenth)
          << label;
      EXPECT_EQ(fixture.Seen("master2.mdb", "select bal3160 from ar where acctnumber = 1001"), c.negative)
          << label;
      EXPECT_EQ(fixture.Seen("master2.mdb", "select bal121 from ar where acctnumber = 1001"), c.zero)
          << label;
      const std::string entrySql = " from armonthly where armemberacctnum = 1001 and architdate = 20050400";
      EXPECT_EQ(fixture.Seen("daily.mdb", "select archittotal" + entrySql), c.whole) << label;
      EXPECT_EQ(fixture.Seen("daily.mdb", "select archittax" + entrySql), c.tenth) << label;
      EXPECT_EQ(fixture.Seen("daily.mdb", "select architsrvchg" + entrySql), c.zero) << label;
      // The codes' column is a SMALLINT one.
      EXPECT_EQ(fixture.Seen("daily.mdb", "select mincode" + entrySql), "int:0") << label;

      // And read back, each is the amount written.
      const std::optional<MemberRow> again = store->ReadMember(member.identity);
      ASSERT_TRUE(again) << label;
      std::string amounts;
      // `AmountOf` accepts the integer, real and text forms alike, so a single expected line
      // serves all column types.
      for (const FieldValue& value : again->balances) amounts += AmountOf(value, "balance")->ToText() + " ";
      EXPECT_EQ(amounts, "120 0.3 120 -30.25 0 0 0 ") << label;
      // Writing them again changes nothing a reader sees.
      for (std::size_t i = 0; i < balances.size(); ++i)
        EXPECT_TRUE(HoldsValue(again->balances[i], balances[i])) << label << " balance " << i;
    }
  }
}

// Nulls, texts in amount columns and fractions must come through unconverted and without an error,
// by the range read and by the read of a single row.
TEST(SqliteStore, ReadsEveryValueAsStored) {
  for (const Variant& v : Variants()) {
    LedgerFixture fixture(v.schema);
    fixture.AddMember(1001);
    // Leaves one balance null, one a text that is no amount and one a fraction, with untouched
    // integers around them.
    fixture.Exec("master2.mdb", "update ar set balcurrent = null, bal130 = 'n/a', bal3160 = 0.5");
    fixture.AddEntries({{7, 20050500, "BALFWD", 0, "999"},
                        {7, 20050400, "1002", 4000, "100.5"},
                        {7, 20050410, std::nullopt, std::nullopt, std::nullopt},
                        {7, 20050420, "*VOID", 4000.5, "x"}});
    auto store = OpenSqliteStore();
    const MemberRow member = MemberOf(*store, 1001);
    // The account column stores reals, so 1001 comes back as a real although it has no fraction.
    EXPECT_EQ(Kinded(member.acctnumber), "real:1001") << v.name;
    EXPECT_EQ(Kinded({member.balances.begin(), member.balances.end()}),
              "int:11 null text:n/a real:0.5 int:15 int:16 int:17")
        << v.name;

    std::string seen;
    // The entries were added with 20050500 first and must come back by date.
    for (const LedgerEntry& e : store->ReadEntries(7, 20050400, 20050632, LedgerWalkVariant::Batch)) {
      seen += Kinded({e.armemberacctnum, e.architdate, e.architnum, e.aracctnum, e.rewritten[0],
                      e.rewritten[kArchittotal], e.rewritten[4]}) +
              "\n";
      // A row read by its identity is the row read with the others, on what the entry holds.
      const bool whole = e.architnum == FieldValue::Text("BALFWD");
      // The date alone is enough to find the row here, as no two entries share one.
      const RowIdentity identity = fixture.EntryIdentity("architdate = " + *TextOf(e.architdate));
      if (whole) {
        EXPECT_EQ(Kinded(e.identity), Kinded(identity)) << v.name;
      }
      // `ReadRow` returns a full row for any entry, including those that the range read gives only
      // in part.
      const std::optional<LedgerStore::StoredRow> row = store->ReadRow(BillingFile::Daily, identity);
      ASSERT_TRUE(row) << v.name;
      if (whole) {
        EXPECT_EQ(Kinded(row->key), Kinded({e.armemberacctnum, e.architdate, e.architnum})) << v.name;
        EXPECT_EQ(Kinded(row->values), Kinded({e.rewritten.begin(), e.rewritten.end()})) << v.name;
      } else {
        // Leaves out the member number in `key[0]`, which an entry not read whole has as null, and
        // compares the fields that both reads supply.
        EXPECT_EQ(Kinded({row->key[1], row->key[2], row->values[kArchittotal]}),
                  Kinded({e.architdate, e.architnum, e.rewritten[kArchittotal]}))
            << v.name;
      }
    }
    // Of an entry other than "BALFWD" only the four fields a walk reads are read.
    EXPECT_EQ(seen,
              "null int:20050400 text:1002 real:4000 null real:100.5 null\n"
              "null int:20050410 null null null null null\n"
              "null int:20050420 text:*VOID real:4000.5 null text:x null\n"
              "real:7 int:20050500 text:BALFWD real:0 int:1 int:999 int:4\n")
        << v.name;
  }
}

// Reading an entry whole depends on its exact item number and not on what the column's comparison
// accepts. Each case stores one form of the number in the first entry of the range and surrounds
// it with entries that the range must include or leave out.
TEST(SqliteStore, OnlyAnEntryWhoseArchitnumIsTheTextBalfwdComesWhole) {
  struct Case {
    const char* name;
    const char* type;       // architnum's declared type
    const char* architnum;  // stored, as SQL
    const char* read;       // as read
    // Whether the entry must come with its identity and all its fields, ready to be rewritten.
    bool whole;
  } cases[] = {
      {"the text BALFWD", "TEXT", "'BALFWD'", "text:BALFWD", true},
      {"BALFWD where the column ignores case", "TEXT COLLATE NOCASE", "'BALFWD'", "text:BALFWD", true},
      {"balfwd", "TEXT", "'balfwd'", "text:balfwd", false},
      // The column's comparison takes it for BALFWD; a walk does not, nor does the read.
      {"balfwd where the column ignores case", "TEXT COLLATE NOCASE", "'balfwd'", "text:balfwd", false},
      {"the text 1001", "TEXT", "'1001'", "text:1001", false},
      {"the whole number 1001", "INTEGER", "1001", "int:1001", false},
      {"none", "TEXT", "null", "null", false},
      // Read as the blob it is, which a walk rewrites as it does the text.
      {"BALFWD stored as bytes", "TEXT", "cast('BALFWD' as blob)", "blob:BALFWD", true},
  };
  for (const Variant& v : Variants()) {
    for (const Case& c : cases) {
      const std::string label = v.name + ": " + c.name;
      Schema schema = v.schema;
      // Changes the declared type of the item number, and with it SQLite's conversion and
      // comparison for that column.
      schema.text = c.type;
      LedgerFixture fixture(schema);
      // "ENTRY" is a unique mark by which the update below finds this one row and gives it the
      // case's item number.
      fixture.AddEntries({{7, 20050331, "BALFWD", 0, "1"},   // before the range
                          {7, 20050400, "ENTRY", 0, "100"},  // the case's, made so below
                          {8, 20050400, "BALFWD", 0, "2"},   // another member's
                          {7, 20050401, "*BALFWD", 0, "3"},
                          {7, 20050500, "BALFWD", 0, "4"},    // on the cutoff
                          {7, 20050501, "BALFWD", 0, "5"}});  // after it
      // Fields of other stored types, to show each is read as it is.
      fixture.Exec("daily.mdb", "update armonthly set architnum = " + std::string(c.architnum) +
                                    ", archittax = 0.5, architsrvchg = 'n/a', ppcode = null "
                                    "where architnum = 'ENTRY'");
      // Asked for after the update, because the item number may be part of what identifies a row
      // to another program.
      const RowIdentity identity = fixture.EntryIdentity("armemberacctnum = 7 and architdate = 20050400");
      // A whole entry shows identity, member and all eight rewrite fields. Any other shows only
      // date, item number, account and total, with null for the rest, even though the row has
      // values there.
      const std::string expected =
          c.whole ? "[" + Kinded(identity) + "] real:7 int:20050400 " + c.read +
                        " real:0 | int:1 int:100 real:0.5 text:n/a int:4 null int:6 int:7"
                  : "[] null int:20050400 " + std::string(c.read) +
                        " real:0 | null int:100 null null null null null null";
      const std::string caseDate = "int:20050400 " + std::string(c.read) + (c.whole ? " whole" : "");
      auto store = OpenSqliteStore();
      // The two variants differ in their treatment of starred entries, but must decide alike which
      // entry comes whole.
      for (LedgerWalkVariant variant : {LedgerWalkVariant::Batch, LedgerWalkVariant::Single}) {
        const bool single = variant == LedgerWalkVariant::Single;
        const std::vector<LedgerEntry> entries = store->ReadEntries(7, 20050400, 20050500, variant);
        // Both ends of the range are in it; the starred entry only in a batch.
        std::string dates;
        // Lists date and item number with "whole" where an identity is present, so one comparison
        // checks the selection, the order and the extent of each entry.
        for (const LedgerEntry& e : entries)
          dates += (dates.empty() ? "" : ", ") + Kinded({e.architdate, e.architnum}) +
                   (e.identity.empty() ? "" : " whole");
        EXPECT_EQ(dates, caseDate + (single ? "" : ", int:20050401 text:*BALFWD") +
                             ", int:20050500 text:BALFWD whole")
            << label << (single ? ", single" : "");
        ASSERT_FALSE(entries.empty()) << label;
        // The case's entry is the first because it has the earliest date in the range.
        EXPECT_EQ(Kinded(entries.front()), expected) << label << (single ? ", single" : "");
      }
      // A whole entry's identity reaches the row it was read from.
      if (c.whole) {
        // Goes back through `ReadRow` with the entry's own identity. If this led to another row, a
        // later rewrite would be refused or would reach the wrong entry.
        const LedgerEntry entry = EntryOf(*store, 7, 20050400);
        const std::optional<LedgerStore::StoredRow> row = store->ReadRow(BillingFile::Daily, entry.identity);
        ASSERT_TRUE(row) << label;
        EXPECT_EQ(Kinded(row->key), Kinded({entry.armemberacctnum, entry.architdate, entry.architnum}))
            << label;
        EXPECT_EQ(Kinded(row->values), Kinded({entry.rewritten.begin(), entry.rewritten.end()})) << label;
      }
    }
  }
}

// Takes identities first and then changes the files. A deleted row reads as absent, while a
// renumbered one is still found by its identity and shows its new number, so the caller must
// compare the key.
TEST(SqliteStore, ARowGoneOrRenumberedReadsAsSuch) {
  for (const Variant& v : Variants()) {
    LedgerFixture fixture(v.schema);
    AddMembers(fixture);
    auto store = OpenSqliteStore();
    const MemberRow first = MemberOf(*store, 1001);
    const MemberRow second = MemberOf(*store, 1002);
    const LedgerEntry entry = EntryOf(*store, 1002, 20050400);
    // 1001 is not the last member and no row is added, so its place stays empty.
    fixture.Exec("master2.mdb",
                 "delete from ar where acctnumber = 1001; "
                 "update ar set acctnumber = 1009 where acctnumber = 1002");
    fixture.Exec("daily.mdb", "delete from armonthly where armemberacctnum = 1002 and architdate = 20050400");
    EXPECT_FALSE(store->ReadMember(first.identity)) << v.name;
    EXPECT_FALSE(store->ReadRow(BillingFile::Master, first.identity)) << v.name;
    EXPECT_FALSE(store->ReadRow(BillingFile::Daily, entry.identity)) << v.name;
    const std::optional<MemberRow> renumbered = store->ReadMember(second.identity);
    ASSERT_TRUE(renumbered) << v.name;
    EXPECT_EQ(TextOf(renumbered->acctnumber), "1009") << v.name;
    // Selecting by account number looks at the data as it is now, and nobody has 1002 any more.
    EXPECT_TRUE(store->SelectAccount(1002).empty()) << v.name;
  }
}

// Reads 5,000 entries in one call and checks each one, so rows lost, repeated or misordered where
// a large read is continued would show.
TEST(SqliteStore, EntriesPastTheFirstThousandsAreAllRead) {
  for (const Variant& v : Variants()) {
    LedgerFixture fixture(v.schema);
    // Tables without rowid need an id supplied, for which the counter i serves.
    const std::string id = v.schema.withoutRowid ? "id, " : "";
    // The totals run from 5000 down to 1 in the order of insertion, and the date is 20050000 plus
    // the total. Odd totals are "BALFWD" entries and even ones sales.
    fixture.Exec("daily.mdb",
                 "with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) "
                 "insert into armonthly (" +
                     id +
                     "armemberacctnum, architdate, architnum, archittotal) "
                     "select " +
                     (v.schema.withoutRowid ? "i, " : "") +
                     "7, 20050000 + (5001 - i), "
                     "case (5001 - i) % 2 when 1 then 'BALFWD' else 'SALE' end, 5001 - i from n");
    auto store = OpenSqliteStore();
    store->MarkReads();
    const std::vector<LedgerEntry> entries =
        store->ReadEntries(7, 20050000, 20060000, LedgerWalkVariant::Batch);
    ASSERT_EQ(entries.size(), 5000u) << v.name;
    // Every odd total is a "BALFWD" entry's, which alone comes with its identity.
    std::int64_t wrong = 0;
    // Sorted by date, entry i has total i + 1. An even i is thus an odd total and a "BALFWD"
    // entry: entry 0 has total 1, and entry 1 is the sale with total 2. An identity missing from
    // the first kind or present on the second counts as wrong.
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const bool balanceForward = i % 2 == 0;
      if (entries[i].rewritten[kArchittotal] != FieldValue::Integer(static_cast<std::int64_t>(i) + 1) ||
          entries[i].architnum != FieldValue::Text(balanceForward ? "BALFWD" : "SALE") ||
          entries[i].identity.empty() == balanceForward)
        ++wrong;
    }
    EXPECT_EQ(wrong, 0) << v.name;
    ASSERT_TRUE(store->BeginWrite());
    // Entry 4998 has total 4999, an odd number, so it is a "BALFWD" entry with an identity and can
    // be rewritten. It lies near the end, where an identity matched to the wrong row would be most
    // likely to show.
    EXPECT_TRUE(StoreMember(*store, {EntryChange(entries[4998], Rewrite("-2"))})) << v.name;
    EXPECT_EQ(fixture.Seen("daily.mdb", "select archittotal from armonthly where architdate = 20054999"),
              "int:-2")
        << v.name;
    // One row with -2 in the whole table shows that the write reached no other entry.
    EXPECT_EQ(fixture.Seen("daily.mdb", "select count(*) from armonthly where archittotal = -2"), "int:1")
        << v.name;
  }
}

// Without a rowid the primary key is the identity, so the store must take over its columns, their
// order and their types. The cases vary the key: led by the member, by a number that could be
// mistaken for a rowid, and by a text.
TEST(SqliteStore, WithoutRowidRowsAreReadAndWrittenByTheirPrimaryKey) {
  struct Case {
    const char* name;
    const char* key;       // armonthly's primary key; empty: the fixture's
    const char* identity;  // of the entry written
  } cases[] = {
      {"member and id", "", "real:1001 int:3"},
      {"id and date, led by the id", "id, architdate", "int:3 int:20050400"},
      {"text first", "architnum, id", "text:BALFWD int:3"},
  };
  for (const Case& c : cases) {
    Schema schema;
    schema.withoutRowid = true;
    LedgerFixture fixture(schema);
    // For a key of the case's own, the fixture's table is replaced by one with the same ledger
    // fields and the index on member and date.
    if (*c.key)
      fixture.Exec(
          "daily.mdb",
          "drop table armonthly; create table armonthly (id INTEGER NOT NULL, armemberacctnum DOUBLE, "
          "architdate INTEGER, architnum TEXT, aracctnum DOUBLE, architbase CURRENCY, "
          "archittotal CURRENCY, archittax CURRENCY, architsrvchg CURRENCY, mincode SMALLINT, "
          "ppcode SMALLINT, totalcode SMALLINT, installcode SMALLINT, primary key (" +
              std::string(c.key) +
              ")) without rowid; "
              "create index ledger on armonthly (armemberacctnum, architdate)");
    fixture.AddMember(1001);
    fixture.AddMember(1002);
    // Two entries alike but for their id.
    fixture.AddEntries({{1002, 20050400, "BALFWD", 0, "200"},
                        {1001, 20050300, "BALFWD", 0, "100"},
                        {1001, 20050400, "BALFWD", 0, "100"},
                        {1001, 20050400, "BALFWD", 0, "5"}});
    auto store = OpenSqliteStore();
    store->MarkReads();
    // The member file has a key of a single column, so the identity of 1002, the second member
    // added, is just its id 2.
    const MemberRow member = MemberOf(*store, 1002);
    EXPECT_EQ(Kinded(member.identity), "int:2") << c.name;
    const std::vector<LedgerEntry> entries =
        store->ReadEntries(1001, 20050400, 20050400, LedgerWalkVariant::Batch);
    ASSERT_EQ(entries.size(), 2u) << c.name;
    // The two entries share member and date, and nothing here fixes which comes first, so the one
    // with id 3 is picked by its identity. The assertion after it fails if neither has it.
    const LedgerEntry& entry = Kinded(entries[0].identity) == c.identity ? entries[0] : entries[1];
    ASSERT_EQ(Kinded(entry.identity), c.identity) << c.name;
    EXPECT_EQ(store->ReadMember(member.identity)->acctnumber, member.acctnumber) << c.name;

    const std::string master = fixture.Dump("master2.mdb");
    const std::string daily = fixture.Dump("daily.mdb");
    ASSERT_TRUE(store->BeginWrite()) << c.name;
    store->BeginMember();
    EXPECT_TRUE(store->Write(MemberChange(member, Balances("130")))) << c.name;
    EXPECT_TRUE(store->Write(EntryChange(entry, Rewrite("130")))) << c.name;
    // A key that names no row writes nothing.
    RowChange nowhere = EntryChange(entry, Rewrite("1"));
    // Replaces the last part of the key by 99. That is the id or the date depending on the case,
    // and no row has either.
    nowhere.identity.back() = FieldValue::Integer(99);
    // Tried within the same member as the two good writes, so the checks below also show that a
    // key without a row does not disturb what was written beside it.
    EXPECT_FALSE(store->Write(nowhere)) << c.name;
    EXPECT_FALSE(store->ReadRow(BillingFile::Daily, nowhere.identity)) << c.name;
    store->EndMember(true);
    store->Commit(BillingFile::Daily);
    store->Commit(BillingFile::Master);

    // Only the rows written changed: id 2 of ar, id 3 of armonthly.
    EXPECT_EQ(fixture.Seen("master2.mdb", "select group_concat(acctnumber || ':' || balfwd, ' ') from ar"),
              "text:1001.0:11 1002.0:130")
        << c.name;
    // Id 4 keeps its 5 although it agrees with id 3 in member, date and item number, so the write
    // used the full primary key.
    EXPECT_EQ(fixture.Seen("daily.mdb",
                           "select group_concat(id || ':' || archittotal, ' ') from "
                           "(select * from armonthly order by id)"),
              "text:1:200 2:100 3:130 4:5")
        << c.name;
    EXPECT_NE(fixture.Dump("master2.mdb"), master) << c.name;
    EXPECT_NE(fixture.Dump("daily.mdb"), daily) << c.name;
  }
}

}  // namespace
}  // namespace quellat::ledger

namespace quellat::ledger {
namespace {

// The store must call back when it finds a file locked, before it waits, so that a user can be
// told why nothing happens. Another connection takes the ledger's lock and a thread releases it
// while `BeginWrite` is waiting.
TEST(SqliteStoreNotices, ALockOfAnotherProgramIsToldBeforeTheWait) {
  LedgerFixture fixture;
  AddMembers(fixture);
  std::unique_ptr<LedgerStore> store = OpenSqliteStore();
  EXPECT_TRUE(store->LocksWholeFiles());
  std::vector<BillingFile> waits;
  // Records each notice in order, so both the file and the number of notices can be checked.
  store->OnLockWait([&waits](BillingFile file) { waits.push_back(file); });
  store->MarkReads();

  sqlite3* other = nullptr;
  sqlite3_open("daily.mdb", &other);
  ASSERT_EQ(sqlite3_exec(other, "begin immediate", nullptr, nullptr, nullptr), SQLITE_OK);
  // Needs a thread of its own, because the main one is held up inside `BeginWrite`. The connection
  // is left to this thread until `join`, and only then closed.
  std::thread release([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    sqlite3_exec(other, "rollback", nullptr, nullptr, nullptr);
  });
  EXPECT_TRUE(store->BeginWrite());  // it waited, then got the lock
  release.join();
  sqlite3_close(other);
  // One notice for the ledger and none for the member file, which nobody had locked.
  EXPECT_EQ(waits, std::vector<BillingFile>{BillingFile::Daily});
  store->AbandonWrite();

  // No wait, no word.
  EXPECT_TRUE(store->BeginWrite());
  store->AbandonWrite();
  EXPECT_EQ(waits.size(), 1u);
}

// The count is of accounts and not of entries, limited to a range of dates, and must be the same
// whether or not the ledger has its index.
TEST(SqliteStoreNotices, CountsLedgerAccountsThatNoMemberHolds) {
  for (const bool index : {true, false}) {
    testing::Schema schema;
    schema.ledgerIndex = index;
    LedgerFixture fixture(schema);
    AddMembers(fixture);
    // 555 twice and 556 in the range, 557 only before it; 1001 stored as a text elsewhere.
    fixture.AddEntries({{555, 20050410, "1", 4000, "5"},
                        {555, 20050420, "2", 4000, "5"},
                        {556, 20050600, "BALFWD", 0, "1"},
                        {557, 20040100, "BALFWD", 0, "1"}});
    fixture.Exec("daily.mdb",
                 "insert into armonthly (armemberacctnum, architdate) values ('1001', 20050401)");
    std::unique_ptr<LedgerStore> store = OpenSqliteStore();
    EXPECT_EQ(store->HasLedgerIndex(), index);
    // Accounts 555 and 556 give 2: the two entries of 555 count once, 557 lies outside the range,
    // and 1001 and 1002 are members.
    EXPECT_EQ(store->CountAccountsWithoutMember(20050400, 20050632), 2) << (index ? "index" : "no index");
    // This earlier range holds the single entry of 557 and gives 1, so the dates do limit the
    // count.
    EXPECT_EQ(store->CountAccountsWithoutMember(20040100, 20040132), 1) << (index ? "index" : "no index");
  }
}

}  // namespace
}  // namespace quellat::ledger
