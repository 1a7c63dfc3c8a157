/*
 * Checks the pair of SQLite files MakeDemoData writes by reading them back with plain SQL. Tests
 * that only read share one small demo, made once for the suite; those that vary the size, seed,
 * journal mode or target directory make their own in a fresh TempDir. Made opens a file read-only
 * and hands its values out as text, so expectations compare strings or counts taken by SQL.
 * DumpBoth turns both tables into one string, by which whole demos are compared. The last tests
 * cover refusals: DemoError must be thrown and nothing new written.
 */
#include "demo/DemoData.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/demo/TempDir.h"

namespace quellat::demo {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;

using Row = std::vector<std::string>;

// A made file, opened read-only; values read as their text, a null as "null".
class Made {
 public:
  // Read-only without the create flag: a missing file is an error here rather than a new empty
  // database, and no query can change the shared demo.
  explicit Made(const fs::path& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open " + path.string());
  }
  // Rows finalizes its statement before it returns, which matters because sqlite3_close refuses a
  // connection that still has one.
  ~Made() { sqlite3_close(db_); }
  // A copy would close the same handle twice. Master() and Daily() can still return a Made by
  // value, since the returned temporary is built in place.
  Made(const Made&) = delete;
  Made& operator=(const Made&) = delete;

  std::vector<Row> Rows(const std::string& sql) const {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in " + sql);
    std::vector<Row> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      Row row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        // SQLite owns this text and may reuse it at the next step, so it is copied into the row at
        // once. The pointer is null for an SQL null.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        row.push_back(text ? text : "null");
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return rows;
  }

  // The first field of the first row. No row at all gives "none", which stays distinct from the
  // "null" of a row holding a null.
  std::string Value(const std::string& sql) const {
    const auto rows = Rows(sql);
    return rows.empty() || rows[0].empty() ? "none" : rows[0][0];
  }
  // For queries that yield a whole number: std::stoll throws on "none" and "null". A count(*)
  // gives one row even over an empty table.
  long long Count(const std::string& sql) const { return std::stoll(Value(sql)); }

 private:
  sqlite3* db_ = nullptr;
};

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every row and field of both tables, each value with its stored type.
std::string DumpBoth(const fs::path& dir) {
  std::string dump;
  for (const auto& [file, table] : {std::pair{"master2.mdb", "ar"}, {"daily.mdb", "armonthly"}}) {
    Made made(dir / file);
    // Built from the table's own column list, so a new column joins the dump by itself. Each field
    // becomes typeof(x) || ':' || quote(x), so a row with id 1 starts "integer:1,". quote() writes
    // a null as the word NULL; a bare null would turn the whole concatenation into null.
    std::string columns;
    for (const Row& column : made.Rows(std::string("pragma table_info(") + table + ")"))
      columns += (columns.empty() ? "" : " || ',' || ") + std::string("typeof(") + column[1] +
                 ") || ':' || quote(" + column[1] + ")";
    for (const Row& row : made.Rows("select " + columns + " from " + table + " order by id"))
      dump += row[0] + "\n";
  }
  return dump;
}

// Members, months and seed, in that order. Tests below count on what this gives: the months 201601
// to 201603 and a sub-account 1000.1.
constexpr DemoSize kSmall{12, 3, 1};

// One small demo shared by the tests that only read it.
class SmallDemo : public ::testing::Test {
 protected:
  // GoogleTest calls this once, before the suite's first test, so dir_ and counts_ are set by the
  // time a test body reads them. The tests must leave the files as they are, since the next one
  // reads the same ones.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    counts_ = MakeDemoData(dir_->Path(), kSmall);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // Opens the file anew at each call. In Master().Value(...) the connection is closed again at the
  // end of that statement.
  static Made Master() { return Made(*dir_ / "master2.mdb"); }
  static Made Daily() { return Made(*dir_ / "daily.mdb"); }

  static TempDir* dir_;
  // What MakeDemoData reported, held against the files' real contents in CountsAreThoseOfTheFiles.
  static DemoCounts counts_;
};
TempDir* SmallDemo::dir_ = nullptr;
DemoCounts SmallDemo::counts_;

TEST_F(SmallDemo, BothTablesHaveEveryFieldWithItsDeclaredType) {
  struct Column {
    const char* file;
    const char* table;
    const char* name;
    const char* type;
  };
  const std::vector<Column> columns = {
      {"master2.mdb", "ar", "id", "INTEGER"},
      {"master2.mdb", "ar", "acctnumber", "DOUBLE"},
      {"master2.mdb", "ar", "lastname", "TEXT"},
      {"master2.mdb", "ar", "balfwd", "CURRENCY"},
      {"master2.mdb", "ar", "balcurrent", "CURRENCY"},
      {"master2.mdb", "ar", "bal130", "CURRENCY"},
      {"master2.mdb", "ar", "bal3160", "CURRENCY"},
      {"master2.mdb", "ar", "bal6190", "CURRENCY"},
      {"master2.mdb", "ar", "bal91120", "CURRENCY"},
      {"master2.mdb", "ar", "bal121", "CURRENCY"},
      {"daily.mdb", "armonthly", "id", "INTEGER"},
      {"daily.mdb", "armonthly", "armemberacctnum", "DOUBLE"},
      {"daily.mdb", "armonthly", "architdate", "INTEGER"},
      {"daily.mdb", "armonthly", "architnum", "TEXT"},
      {"daily.mdb", "armonthly", "aracctnum", "DOUBLE"},
      {"daily.mdb", "armonthly", "descr", "TEXT"},
      {"daily.mdb", "armonthly", "qty", "SMALLINT"},
      {"daily.mdb", "armonthly", "architbase", "CURRENCY"},
      {"daily.mdb", "armonthly", "archittotal", "CURRENCY"},
      {"daily.mdb", "armonthly", "archittax", "CURRENCY"},
      {"daily.mdb", "armonthly", "architsrvchg", "CURRENCY"},
      {"daily.mdb", "armonthly", "mincode", "SMALLINT"},
      {"daily.mdb", "armonthly", "ppcode", "SMALLINT"},
      {"daily.mdb", "armonthly", "totalcode", "SMALLINT"},
      {"daily.mdb", "armonthly", "installcode", "SMALLINT"},
  };
  // A column that is missing gives no row, so Value returns "none" and the comparison fails with
  // the table and column named.
  for (const Column& column : columns) {
    Made made(*dir_ / column.file);
    EXPECT_EQ(made.Value(std::string("select type from pragma_table_info('") + column.table +
                         "') where name = '" + column.name + "'"),
              column.type)
        << column.table << "." << column.name;
  }
  // pk is a column's place in the primary key counted from 1, and 0 for a column outside it.
  EXPECT_EQ(Master().Value("select pk from pragma_table_info('ar') where name = 'id'"), "1");
  EXPECT_EQ(Daily().Value("select pk from pragma_table_info('armonthly') where name = 'id'"), "1");
}

// WAL mode is recorded in the database file itself, so a fresh read-only connection reports it.
// The index columns are compared in order: the member must come before the date for the index to
// serve one member's entries by date.
TEST_F(SmallDemo, BothFilesAreInWalModeAndTheLedgerIsIndexed) {
  EXPECT_EQ(Master().Value("pragma journal_mode"), "wal");
  EXPECT_EQ(Daily().Value("pragma journal_mode"), "wal");
  EXPECT_EQ(Daily().Rows("select name from pragma_index_info('armonthly_member_date') "
                         "order by seqno"),
            (std::vector<Row>{{"armemberacctnum"}, {"architdate"}}));
  EXPECT_EQ(Daily().Value("select tbl_name from sqlite_master where type = 'index' and "
                          "name = 'armonthly_member_date'"),
            "armonthly");
}

TEST_F(SmallDemo, CountsAreThoseOfTheFiles) {
  EXPECT_EQ(counts_.members, kSmall.members);
  EXPECT_EQ(Master().Count("select count(*) from ar"), counts_.members);
  // A sub-account has a fraction and is at least 1: 1000.1 casts to 1000 and so differs. The
  // account 0.5 differs from its cast too, and the second condition keeps it out.
  EXPECT_EQ(Master().Count("select count(*) from ar where acctnumber <> cast(acctnumber as "
                           "integer) and acctnumber >= 1"),
            counts_.subAccounts);
  EXPECT_EQ(Daily().Count("select count(*) from armonthly"), counts_.entries);
  EXPECT_EQ(Daily().Count("select count(*) from armonthly where architnum = 'BALFWD'"),
            counts_.balanceForwardEntries);
  // The star is an ordinary character to LIKE; only the percent sign is a wildcard here.
  EXPECT_EQ(Daily().Count("select count(*) from armonthly where architnum like '*%'"),
            counts_.starredEntries);
  // One per member and month, so 12 x 3 = 36.
  EXPECT_EQ(counts_.balanceForwardEntries, kSmall.members * kSmall.months);
}

// Read in the order written: month by month, and in each month member by member in ar
// order, a "BALFWD" entry dated day 00 and then the member's other entries of that month.
TEST_F(SmallDemo, LedgerIsWrittenMonthByMonthMemberByMemberEachOpeningWithBalfwd) {
  // Account numbers are compared as text from here on. That works because both columns are DOUBLE
  // and SQLite writes equal numbers alike.
  std::vector<std::string> members;
  for (const Row& row : Master().Rows("select acctnumber from ar order by id")) members.push_back(row[0]);
  const std::vector<Row> entries =
      Daily().Rows("select armemberacctnum, architdate, architnum, aracctnum from armonthly order by id");

  std::vector<std::string> blocks;  // "member month", one per BALFWD entry met
  std::string story;                // what went wrong, entry by entry
  for (const Row& entry : entries) {
    // Dates are whole numbers of the form yyyymmdd: 20160200 / 100 is the month 201602, and
    // 20160200 % 100 is day 0.
    const long long date = std::stoll(entry[1]);
    const std::string month = std::to_string(date / 100);
    if (entry[2] == "BALFWD") {
      if (date % 100 != 0 || std::stod(entry[3]) != 0) story += "bad BALFWD " + entry[1] + "; ";
      blocks.push_back(entry[0] + " " + month);
      continue;
    }
    // An entry must belong to the block opened last. The empty check also catches an entry that
    // comes before the first BALFWD, and keeps back() off an empty vector.
    if (blocks.empty() || blocks.back() != entry[0] + " " + month)
      story += "entry " + entry[0] + " " + entry[1] + " outside its member's month; ";
    // Days stop at 28, which exists in every month, February included.
    if (date % 100 < 1 || date % 100 > 28) story += "day of " + entry[1] + "; ";
    // Below 1, aracctnum marks a balance forward, and ADJBF is the one such kind left at this
    // point. The comparison works both ways: an ADJBF with an ordinary number and another item
    // with a number below 1 are both reported.
    const bool balanceForward = std::stod(entry[3]) < 1;
    if (balanceForward != (entry[2] == "ADJBF")) story += "aracctnum " + entry[3] + " of " + entry[2] + "; ";
  }
  EXPECT_EQ(story, "");

  // Months outside, members inside, 36 blocks in all. Comparing the whole list also finds a block
  // that is missing, doubled or out of place.
  std::vector<std::string> expected;
  for (const char* month : {"201601", "201602", "201603"})
    for (const std::string& member : members) expected.push_back(member + " " + month);
  EXPECT_EQ(blocks, expected);
}

// A batch walk from the first month takes each member's first "BALFWD" as the opening and
// adds every ordinary entry; each later "BALFWD" must then be found wrong and rewritten.
TEST_F(SmallDemo, EveryLaterBalfwdStatesAStaleTotal) {
  // Totals are kept in whole cents so that the equality test below is exact.
  std::map<std::string, long long> runningCents;
  std::string story;
  // Day 00 sorts a month's BALFWD ahead of its other entries, so a member's first row here is the
  // opening.
  for (const Row& entry : Daily().Rows("select armemberacctnum, architdate, architnum, aracctnum, "
                                       "cast(round(archittotal * 100) as integer) from armonthly "
                                       "order by armemberacctnum, architdate, id")) {
    const long long cents = std::stoll(entry[4]);
    // Asked before any operator[] below, which would insert the member and make it look opened.
    const bool opened = runningCents.contains(entry[0]);
    if (std::stod(entry[3]) >= 1) {
      runningCents[entry[0]] += cents;
    } else if (!opened) {
      // The total is never reset to what a later BALFWD states. With an opening of 100.00 and
      // entries of 25.00 and -10.00 it stands at 11500, and a next BALFWD of 115.00 would be
      // reported as already right. ADJBF entries after the opening are neither added nor compared.
      runningCents[entry[0]] = cents;
    } else if (entry[2] == "BALFWD" && cents == runningCents[entry[0]]) {
      story += entry[0] + " " + entry[1] + " already right; ";
    }
  }
  EXPECT_EQ(story, "");
  EXPECT_EQ(runningCents.size(), static_cast<std::size_t>(kSmall.members));
  // The rewrite clears these, so a run shows there too.
  EXPECT_GT(Daily().Count("select count(*) from armonthly where architnum = 'BALFWD' and "
                          "(totalcode <> 0 or architsrvchg <> 0)"),
            0);
}

TEST_F(SmallDemo, MembersAreMastersSubAccountsAndOneHouseAccountBelowOne) {
  const Made master = Master();
  EXPECT_GT(master.Count("select count(*) from ar where acctnumber = cast(acctnumber as "
                         "integer) and acctnumber >= 1"),
            0);
  EXPECT_GT(counts_.subAccounts, 0);
  EXPECT_EQ(master.Value("select acctnumber from ar where acctnumber < 1"), "0.5");
  // Each sub-account sits under a master that exists.
  EXPECT_EQ(master.Count("select count(*) from ar s where s.acctnumber >= 1 and "
                         "s.acctnumber <> cast(s.acctnumber as integer) and not exists "
                         "(select 1 from ar m where m.acctnumber = "
                         "cast(s.acctnumber as integer))"),
            0);
  // The stored number is the one a query's decimal text reads.
  EXPECT_EQ(master.Count("select count(*) from ar where acctnumber = 1000.1"), 1);
  // Equality on a double finds these rows only if the ledger holds the very same double as the
  // literal. One row per month is expected.
  EXPECT_EQ(Daily().Count("select count(*) from armonthly where armemberacctnum = 1000.1 and "
                          "architnum = 'BALFWD'"),
            kSmall.months);
  EXPECT_EQ(master.Count("select count(distinct acctnumber) from ar"), kSmall.members);
  // "0 in (...)" is true when at least one of the listed columns is zero, so one query covers all
  // seven balances.
  EXPECT_EQ(master.Count("select count(*) from ar where 0 in (balfwd, balcurrent, bal130, "
                         "bal3160, bal6190, bal91120, bal121)"),
            0);
}

TEST_F(SmallDemo, AmountsAreNumbersExactToTheCent) {
  // Each key is "file:table", split at the colon below.
  const std::vector<std::pair<std::string, std::vector<std::string>>> amounts = {
      {"master2.mdb:ar", {"balfwd", "balcurrent", "bal130", "bal3160", "bal6190", "bal91120", "bal121"}},
      {"daily.mdb:armonthly", {"architbase", "archittotal", "archittax", "architsrvchg"}},
  };
  for (const auto& [where, fields] : amounts) {
    const std::string file = where.substr(0, where.find(':'));
    const std::string table = where.substr(where.find(':') + 1);
    Made made(*dir_ / file);
    for (const std::string& field : fields) {
      // Times 100, an amount in whole cents may land a hair off a whole number in binary, far less
      // than 1e-6; 19.995 gives 1999.5 and is off by half. A null has the type 'null' and counts
      // as wrong as well.
      EXPECT_EQ(made.Count("select count(*) from " + table + " where typeof(" + field +
                           ") not in ('integer', 'real') or abs(" + field + " * 100 - round(" + field +
                           " * 100)) > 1e-6"),
                0)
          << table << "." << field;
    }
  }
  // A sale's total is its base and its tax, to the cent.
  EXPECT_EQ(Daily().Count("select count(*) from armonthly where "
                          "round((architbase + archittax - archittotal) * 100) <> 0"),
            0);
}

TEST(DemoData, DefaultSizeHasAboutFourEntriesAMemberMonthWithStarredAndOtherBalanceForwards) {
  TempDir dir;
  const DemoSize size;
  const DemoCounts counts = MakeDemoData(dir.Path(), size);
  // The cast comes before the division, which would otherwise drop the fraction the bounds below
  // depend on.
  const double perMemberMonth = static_cast<double>(counts.entries) / (size.members * size.months);
  EXPECT_GT(perMemberMonth, 3.5);
  EXPECT_LT(perMemberMonth, 4.5);
  EXPECT_GT(counts.starredEntries, 0);
  Made daily(dir / "daily.mdb");
  EXPECT_GT(daily.Count("select count(*) from armonthly where aracctnum < 1 and architnum <> "
                        "'BALFWD'"),
            0);
  EXPECT_GT(daily.Count("select count(*) from armonthly where archittotal < 0"), 0);
  // The default size must run through December 2017, with 28 as the last day used.
  EXPECT_EQ(daily.Value("select max(architdate) from armonthly"), "20171228");
}

TEST(DemoData, SameSeedGivesSameContentsAndAnotherSeedOtherContents) {
  // Three directories, because MakeDemoData refuses one that already holds its files.
  TempDir first, second, other;
  MakeDemoData(first.Path(), {12, 3, 7});
  MakeDemoData(second.Path(), {12, 3, 7});
  // Only the seed differs, so any difference in the dump comes from it.
  MakeDemoData(other.Path(), {12, 3, 8});
  const std::string dump = DumpBoth(first.Path());
  EXPECT_EQ(DumpBoth(second.Path()), dump);
  EXPECT_NE(DumpBoth(other.Path()), dump);
}

// Files with SQLite's default rollback journal, as many billing systems keep theirs: the
// same rows, in the other journal mode, and no journal left beside them.
TEST(DemoData, MakesRollbackJournalFilesOfTheSameRows) {
  TempDir wal, rollback;
  // Size and seed match the rollback files', which leaves the journal mode as the only difference;
  // the default argument is expected to give WAL.
  MakeDemoData(wal.Path(), {12, 3, 7});
  MakeDemoData(rollback.Path(), {12, 3, 7}, DemoJournalMode::Delete);
  for (const char* file : {"master2.mdb", "daily.mdb"}) {
    EXPECT_EQ(Made(rollback / file).Value("pragma journal_mode"), "delete") << file;
    for (const char* beside : {"-wal", "-shm", "-journal"})
      EXPECT_FALSE(fs::exists(rollback / (std::string(file) + beside))) << file << beside;
  }
  EXPECT_EQ(DumpBoth(rollback.Path()), DumpBoth(wal.Path()));
}

TEST(DemoData, CreatesAMissingDirectory) {
  TempDir dir;
  // Two missing levels, so the parent has to be created too.
  const fs::path nested = dir / "a" / "b";
  MakeDemoData(nested, kSmall);
  EXPECT_TRUE(fs::is_regular_file(nested / "master2.mdb"));
  EXPECT_TRUE(fs::is_regular_file(nested / "daily.mdb"));
}

// What was there stays there to the byte, and nothing is added beside it.
TEST(DemoData, RefusesWhenAFileIsAlreadyThere) {
  // The side files count as well: SQLite could take a leftover -wal or -journal for part of a new
  // database of that name.
  for (const std::string name :
       {"master2.mdb", "daily.mdb", "daily.mdb-wal", "master2.mdb-journal", "daily.mdb-shm"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string bytes = "someone's own data\n";
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before MakeDemoData looks.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    try {
      MakeDemoData(dir.Path(), kSmall);
      ADD_FAILURE() << "made the demo over " << name;
    } catch (const DemoError& e) {
      EXPECT_NE(std::string(e.what()).find((dir / name).string() + " already exists"), std::string::npos)
          << e.what();
    }
    EXPECT_EQ(ReadBytes(dir / name), bytes);
    // Exactly one directory entry: with daily.mdb in the way, master2.mdb must not have been made
    // first.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
  }
}

TEST(DemoData, RefusesAFolderOrALinkOfTheFileName) {
  TempDir dir;
  // The obstacle sits at the second file's name, so the check below shows that both names are
  // looked at before anything is written.
  fs::create_directory(dir / "daily.mdb");
  EXPECT_THROW(MakeDemoData(dir.Path(), kSmall), DemoError);
  EXPECT_FALSE(fs::exists(dir / "master2.mdb"));

  TempDir linked;
  // The link's target does not exist. fs::exists follows links and would call the name free, while
  // opening it for writing could create the target elsewhere.
  fs::create_symlink(linked / "nowhere", linked / "master2.mdb");
  EXPECT_THROW(MakeDemoData(linked.Path(), kSmall), DemoError);
  EXPECT_FALSE(fs::exists(linked / "nowhere"));
  EXPECT_FALSE(fs::exists(linked / "daily.mdb"));
}

TEST(DemoData, RefusesSizesOutOfRangeAndWritesNothing) {
  const std::vector<std::pair<std::string, DemoSize>> cases = {
      {"no members", {0, 3, 1}},
      {"too many members", {kMaxMembers + 1, 3, 1}},
      {"no months", {12, 0, 1}},
      {"too many months", {12, kMaxMonths + 1, 1}},
  };
  for (const auto& [name, size] : cases) {
    SCOPED_TRACE(name);
    TempDir dir;
    // The directory does not exist yet, so its absence afterwards shows that the size is checked
    // before any directory is created.
    EXPECT_THROW(MakeDemoData(dir / "demo", size), DemoError);
    EXPECT_FALSE(fs::exists(dir / "demo"));
  }
}

}  // namespace
}  // namespace quellat::demo
