// A ledger without an index led by armemberacctnum is read another way, which must give
// exactly what the index gives: the same entries in the same order, also after another
// program has changed the ledger.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include "ledger/LedgerStore.h"
#include "ledger/sqlite/SqliteStore.h"
#include "tests/support/LedgerFixture.h"

namespace quellat::ledger {
namespace {

using testing::LedgerFixture;
using testing::Schema;

// "date:architnum:aracctnum:total" of each entry, led by "rowid:" where the entry has an
// identity: a "BALFWD" entry, the one kind a walk rewrites, and no other.
std::string Shown(const std::vector<LedgerEntry>& entries) {
  std::string seen;
  for (const LedgerEntry& e : entries) {
    seen += (seen.empty() ? "" : " ");
    // An entry without an identity adds nothing here, and its text begins with the date.
    for (const FieldValue& part : e.identity) seen += TextOf(part).value_or("null") + ":";
    for (const FieldValue* part : {&e.architdate, &e.architnum, &e.aracctnum})
      seen += TextOf(*part).value_or("null") + ":";
    seen += TextOf(e.rewritten[kArchittotal]).value_or("null");
  }
  return seen;
}

// The stored kind is kept, so both sides turn numbers into text through the same TextOf. The kind
// is asked for before the value, because a column call may convert the value and
// sqlite3_column_type means nothing after that.
FieldValue ValueOf(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: return FieldValue::Integer(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT: return FieldValue::Real(sqlite3_column_double(stmt, column));
    case SQLITE_NULL: return {};
    default: return FieldValue::Text(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)));
  }
}

// One call of ReadEntries. Dates compare as plain numbers and both ends belong to the range: a
// cutoff of 20050632 takes in 20050600 and leaves out 20050700.
struct Read {
  double account;
  std::int32_t start;
  double cutoff;
  LedgerWalkVariant variant;
};

// What the member's entries are, by date and then by rowid, as another program reads them,
// in the form of Shown.
std::string Expected(const Read& read) {
  // A connection of its own sees only what is committed, free of anything the store under test
  // keeps. The relative name needs the ledger's folder to be the current one.
  sqlite3* db = nullptr;
  sqlite3_open("daily.mdb", &db);
  sqlite3_stmt* stmt = nullptr;
  // The null test must stand beside substr: for a null architnum the comparison gives null, and
  // the entry totalling 13 would drop out of the Single reads.
  const std::string star = read.variant == LedgerWalkVariant::Single
                               ? " and (architnum is null or substr(architnum, 1, 1) <> '*')"
                               : "";
  // The rowid settles the order within a date; by date alone SQLite could give those entries in
  // any order.
  sqlite3_prepare_v2(db,
                     ("select rowid, architdate, architnum, aracctnum, archittotal from armonthly "
                      "where armemberacctnum = ?1 and architdate between ?2 and ?3" +
                      star + " order by architdate, rowid")
                         .c_str(),
                     -1, &stmt, nullptr);
  sqlite3_bind_double(stmt, 1, read.account);
  sqlite3_bind_int(stmt, 2, read.start);
  sqlite3_bind_double(stmt, 3, read.cutoff);
  std::string seen;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    seen += (seen.empty() ? "" : " ");
    // Column 2 is architnum. A "BALFWD" row starts at column 0 and so shows its rowid, as in
    // 3:20050400:BALFWD:0:0, while the others start at column 1.
    const bool balanceForward = ValueOf(stmt, 2) == FieldValue::Text("BALFWD");
    for (int i = balanceForward ? 0 : 1; i < 5; ++i)
      seen += TextOf(ValueOf(stmt, i)).value_or("null") + (i < 4 ? ":" : "");
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return seen;
}

// One store takes these reads in this order, so each also meets what an earlier one left behind.
// Member 99 has no entries. The first two are named by their index in the tests below and must
// keep their places.
const Read kReads[] = {
    {1001, 20050400, 20050632, LedgerWalkVariant::Batch},
    {1001, 20050400, 20050632, LedgerWalkVariant::Single},
    {1001.5, 20050400, 20050632, LedgerWalkVariant::Batch},
    {1002, 20050400, 20050632, LedgerWalkVariant::Single},
    {99, 20050400, 20050632, LedgerWalkVariant::Batch},
    // Another range, then the first again: what is kept for one range is not another's.
    {1001, 20050411, 20050800, LedgerWalkVariant::Batch},
    {1001, 20050400, 20050632, LedgerWalkVariant::Batch},
};

// Entries of one date lie apart and out of the order of their architnum.
void AddLedger(LedgerFixture& fixture) {
  // The place in this list decides the rowid: B lies before A on 20050410, and the two BALFWD
  // entries are the third and the ninth. C must stay last, because one case deletes it and counts
  // on the next insert taking its rowid.
  fixture.AddEntries({{1001, 20050410, "B", 4000, "10"},
                      {1002, 20050410, "X", 4000, "20"},
                      {1001, 20050400, "BALFWD", 0, "0"},
                      {1001, 20050331, "OLD", 4000, "1"},
                      {1001, 20050410, "A", 4000, "11"},
                      {1001.5, 20050420, "S", 4000, "30"},
                      {1001, 20050410, "*VOID", 4000, "12"},
                      {1001, 20050410, std::nullopt, 4000, "13"},
                      {1001, 20050500, "BALFWD", 0, "0"},
                      {1001, 20050700, "LATE", 4000, "2"},
                      {1001, 20050420, "C", 4000, "14"}});
}

// Two stores read one ledger file, one opened before the index was made and one after. Both are
// held against Expected and not just against each other, so a mistake they share still shows.
TEST(LedgerIndex, WithoutTheIndexTheSameEntriesComeInTheSameOrder) {
  struct Case {
    const char* name;
    const char* change;  // made by another program after the first reads
  } cases[] = {
      {"nothing changed", ""},
      {"an entry added on a date that has entries",
       "insert into armonthly (armemberacctnum, architdate, architnum, archittotal) "
       "values (1001, 20050410, 'LATER', 15)"},
      {"entries added before, between and after",
       "insert into armonthly (armemberacctnum, architdate, architnum, archittotal) values "
       "(1001, 20050401, 'FIRST', 16), (1001, 20050600, '*NEW', 17), (1001, 20050410, 'D', 18), "
       "(1001.5, 20050401, 'T', 31)"},
      {"an entry deleted", "delete from armonthly where architnum = 'A'"},
      {"an entry's date changed", "update armonthly set architdate = 20050505 where architnum = 'B'"},
      {"an entry moved into the range",
       "update armonthly set architdate = 20050415 where architnum = 'LATE'"},
      {"an entry moved to another member",
       "update armonthly set armemberacctnum = 1001 where architnum = 'X'"},
      {"an entry starred", "update armonthly set architnum = '*A' where architnum = 'A'"},
      {"the last entry deleted and another added in its rowid",
       "delete from armonthly where architnum = 'C'; "
       "insert into armonthly (armemberacctnum, architdate, architnum, archittotal) "
       "values (1001, 20050405, 'REUSED', 19)"},
  };
  for (bool wal : {true, false}) {
    for (const Case& c : cases) {
      Schema schema;
      schema.ledgerIndex = false;
      schema.wal = wal;
      schema.primaryKey = !wal;  // the rowid, named or not
      LedgerFixture fixture(schema);
      AddLedger(fixture);
      auto scanned = OpenSqliteStore();
      // The index must come between the two openings: the first store goes on answering that there
      // is none, which is what sets the two apart.
      fixture.Exec("daily.mdb", "create index ledger on armonthly (armemberacctnum, architdate)");
      auto indexed = OpenSqliteStore();
      ASSERT_FALSE(scanned->HasLedgerIndex());
      ASSERT_TRUE(indexed->HasLedgerIndex());
      const std::string label = std::string(c.name) + (wal ? ", WAL" : ", rollback journal");
      // The first round leaves the store with whatever it keeps of the ledger, and the second
      // shows whether a change is noticed. In the case of the reused rowid neither the number of
      // entries nor the highest rowid changes, so those two alone would not tell.
      for (int round = 1; round <= 2; ++round) {
        if (round == 2 && *c.change) fixture.Exec("daily.mdb", c.change);
        for (const Read& read : kReads) {
          const std::string expected = Expected(read);
          const std::string where = label + ", round " + std::to_string(round) + ": " +
                                    std::to_string(read.account) + " from " + std::to_string(read.start);
          EXPECT_EQ(Shown(scanned->ReadEntries(read.account, read.start, read.cutoff, read.variant)),
                    expected)
              << where;
          EXPECT_EQ(Shown(indexed->ReadEntries(read.account, read.start, read.cutoff, read.variant)),
                    expected)
              << where;
        }
      }
    }
  }
  // The comparison is worth something only because the entries of one date lie in the
  // order they were added, which is not that of their architnum, and the reference says so.
  LedgerFixture fixture;
  AddLedger(fixture);
  // On 20050410 the Single read drops *VOID and keeps the null architnum, which leaves 10, 11 and
  // 13. OLD and LATE lie outside the range, and S belongs to 1001.5.
  EXPECT_EQ(Expected(kReads[1]),
            "3:20050400:BALFWD:0:0 20050410:B:4000:10 20050410:A:4000:11 20050410:null:4000:13 "
            "20050420:C:4000:14 9:20050500:BALFWD:0:0");
}

TEST(LedgerIndex, AnOrderReadWithinAWriteGoesWithWhatTheWriteUndoes) {
  for (bool abandon : {true, false}) {
    const char* label = abandon ? "write abandoned" : "member undone";
    Schema schema;
    schema.ledgerIndex = false;
    LedgerFixture fixture(schema);
    AddLedger(fixture);
    auto store = OpenSqliteStore();
    // The result is not looked at: the read is there so that the store has met the order from
    // before the change.
    store->ReadEntries(1001, 20050400, 20050632, LedgerWalkVariant::Batch);
    store->MarkReads();
    fixture.Exec("daily.mdb", "update armonthly set architdate = 20050505 where architnum = 'B'");
    // Read again under the write lock, as a plan is made again when the ledger changed.
    ASSERT_FALSE(store->BeginWrite()) << label;
    // The read below has to fall inside the member, so that undoing the member reaches the order
    // it left.
    if (!abandon) store->BeginMember();
    // With its new date of 20050505, B moves from second place to last.
    EXPECT_EQ(Shown(store->ReadEntries(1001, 20050400, 20050632, LedgerWalkVariant::Batch)),
              Expected(kReads[0]))
        << label;
    if (abandon) {
      store->AbandonWrite();
    } else {
      // This undoes the member alone; the write is still ended by a commit of each file.
      store->EndMember(false);
      store->Commit(BillingFile::Daily);
      store->Commit(BillingFile::Master);
    }
    // The other program's change was committed apart from this write and outlives the undoing, so
    // Expected still has B on 20050505.
    for (const Read& read : kReads)
      EXPECT_EQ(Shown(store->ReadEntries(read.account, read.start, read.cutoff, read.variant)),
                Expected(read))
          << label << ": " << read.account;
  }
}

// An index counts only when it covers all of armonthly in the ledger file and has armemberacctnum
// as its first column. Further columns, uniqueness and the case of the names make no difference.
TEST(LedgerIndex, AnIndexLedByTheMemberNumberIsTheLedgerIndex) {
  struct Case {
    const char* name;
    const char* file;
    const char* index;  // made on a ledger that has none; empty for none at all
    bool isIndex;
  } cases[] = {
      {"none", "daily.mdb", "", false},
      {"member and date", "daily.mdb", "create index a on armonthly (armemberacctnum, architdate)", true},
      {"member alone", "daily.mdb", "create index a on armonthly (armemberacctnum)", true},
      {"written in capitals", "daily.mdb", "create index a on armonthly (ARMEMBERACCTNUM, architdate)", true},
      {"unique, with more columns", "daily.mdb",
       "create unique index a on armonthly (armemberacctnum, architdate, id)", true},
      {"date first", "daily.mdb", "create index a on armonthly (architdate, armemberacctnum)", false},
      {"other columns", "daily.mdb",
       "create index a on armonthly (aracctnum); create index b on armonthly (architnum)", false},
      {"partial", "daily.mdb",
       "create index a on armonthly (armemberacctnum, architdate) where architdate > 0", false},
      {"on another table of the ledger file", "daily.mdb",
       "create table other (armemberacctnum, architdate); create index a on other (armemberacctnum)", false},
      {"in the member file", "master2.mdb",
       "create table armonthly (armemberacctnum, architdate); create index a on armonthly (armemberacctnum)",
       false},
  };
  for (const Case& c : cases) {
    Schema schema;
    schema.ledgerIndex = false;
    LedgerFixture fixture(schema);
    AddLedger(fixture);
    if (*c.index) fixture.Exec(c.file, c.index);
    auto store = OpenSqliteStore();
    EXPECT_EQ(store->HasLedgerIndex(), c.isIndex) << c.name;
    for (const Read& read : kReads)
      EXPECT_EQ(Shown(store->ReadEntries(read.account, read.start, read.cutoff, read.variant)),
                Expected(read))
          << c.name << ": " << read.account;
  }
}

}  // namespace
}  // namespace quellat::ledger
