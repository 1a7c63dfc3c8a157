// A preview's store only reads: beside a WAL a crashed writer left, on files the user may
// only read, and without a lock where no program has the file open, it writes, moves and
// deletes nothing, and sees every commit.
#include <grp.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "ledger/StoreError.h"
#include "ledger/sqlite/Connection.h"
#include "ledger/sqlite/SqliteStore.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/LedgerFixture.h"

namespace quellat::ledger {
namespace {

namespace fs = std::filesystem;
using testing::ErrorOf;
using testing::LedgerFixture;

// Every file of the folder with its bytes.
std::map<std::string, std::string> FolderBytes(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    std::ostringstream bytes;
    bytes << std::ifstream(entry.path(), std::ios::binary).rdbuf();
    files[entry.path().filename().string()] = bytes.str();
  }
  return files;
}

void Exec(sqlite3* db, const char* sql) {
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
}

// The member's entry totals as the store reads them.
std::string Totals(LedgerStore& store, double account) {
  std::string totals;
  for (const LedgerEntry& entry : store.ReadEntries(account, 20050400, 20050632, LedgerWalkVariant::Batch))
    totals += (totals.empty() ? "" : " ") + TextOf(entry.rewritten[kArchittotal]).value_or("none");
  return totals;
}

// A folder holding the fixture's files as a writer killed after its commit left them: its
// last commit only in daily.mdb-wal, with the -shm beside it.
fs::path CrashedCopy(const LedgerFixture& fixture) {
  sqlite3* writer = nullptr;
  EXPECT_EQ(sqlite3_open("daily.mdb", &writer), SQLITE_OK);
  Exec(writer, "pragma wal_autocheckpoint = 0");
  Exec(writer, "update armonthly set archittotal = 555 where armemberacctnum = 1 and architdate = 20050500");
  const fs::path crashed = fixture.Dir() / "crashed";
  fs::create_directory(crashed);
  for (const char* file : {"master2.mdb", "daily.mdb", "daily.mdb-wal", "daily.mdb-shm"})
    fs::copy_file(file, crashed / file);
  sqlite3_close(writer);
  return crashed;
}

TEST(ReadOnlyStore, BesideAHotWalReadsItsCommitsAndLeavesEveryByte) {
  LedgerFixture fixture;
  fixture.AddStaleMember(1);
  const fs::path crashed = CrashedCopy(fixture);
  fs::current_path(crashed);
  const auto before = FolderBytes(crashed);
  ASSERT_TRUE(before.contains("daily.mdb-wal") && before.at("daily.mdb-wal").size() > 0);

  std::unique_ptr<LedgerStore> store = OpenSqliteStore(ConnectionMode::ReadOnly);
  EXPECT_EQ(Totals(*store, 1), "100 50 555");  // the commit the WAL holds
  EXPECT_EQ(store->SelectAccount(1).size(), 1u);
  store->Tidy();
  store->Close();
  store.reset();
  EXPECT_EQ(FolderBytes(crashed), before);  // nothing moved into the file, nothing deleted

  // Opened to write, the same files are mended: what a preview must not do.
  OpenSqliteStore()->Close();
  EXPECT_NE(FolderBytes(crashed), before);
  fs::current_path(fixture.Dir());
}

// `work` run in a child process by a user who may only read what others may: as root,
// file modes bind no one. Gives its exit code, or -1 when it did not exit by itself.
int AsAnotherUser(const std::function<int()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
    int code = 98;
    try {
      code = work();
    } catch (...) {
      code = 97;
    }
    _exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ReadOnlyStore, OnReadOnlyFilesInAReadOnlyFolderNeedsNoWrite) {
  for (bool wal : {true, false}) {
    const char* mode = wal ? "WAL" : "rollback";
    testing::Schema schema;
    schema.wal = wal;
    LedgerFixture fixture(schema);
    fixture.AddStaleMember(1);
    const fs::perms readable = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    for (const char* file : {"master2.mdb", "daily.mdb"}) fs::permissions(file, readable);
    fs::permissions(fixture.Dir(),
                    readable | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
    const auto before = FolderBytes(fixture.Dir());
    // The user reads what a run reads.
    EXPECT_EQ(AsAnotherUser([] {
                std::unique_ptr<LedgerStore> store = OpenSqliteStore(ConnectionMode::ReadOnly);
                const bool read = Totals(*store, 1) == "100 50 999" && store->SelectAccount(1).size() == 1;
                store->Close();
                return read ? 0 : 1;
              }),
              0)
        << mode;
    // ... and may not write: a store that writes is refused there.
    EXPECT_EQ(AsAnotherUser([] {
                try {
                  OpenSqliteStore()->SelectAccount(1);
                } catch (const StoreError& error) {
                  return error.Number() == 8 || error.Number() == 14 ? 0 : 2;
                }
                return 1;
              }),
              0)
        << mode;
    EXPECT_EQ(FolderBytes(fixture.Dir()), before) << mode;  // no -wal, -shm or journal made
    fs::permissions(fixture.Dir(), fs::perms::owner_all);
    for (const char* file : {"master2.mdb", "daily.mdb"}) fs::permissions(file, fs::perms::owner_all);
  }
}

// A file in WAL mode that no program has open is read without a lock: a change another
// program commits to it meanwhile is found before the next statement, never read half.
TEST(ReadOnlyStore, AChangeWhileReadingWithoutALockStopsTheReading) {
  LedgerFixture fixture;
  fixture.AddStaleMember(1);
  fixture.AddStaleMember(2);
  std::unique_ptr<LedgerStore> store = OpenSqliteStore(ConnectionMode::ReadOnly);
  EXPECT_EQ(Totals(*store, 1), "100 50 999");
  fixture.Exec("daily.mdb", "update armonthly set archittotal = 1 where armemberacctnum = 2");
  const StoreError error = ErrorOf([&] { Totals(*store, 2); });
  EXPECT_EQ(error.Number(), kBusy);
  EXPECT_NE(error.Text().find("\"daily.mdb\" was changed by another program while the preview read it"),
            std::string::npos)
      << error.Text();
  EXPECT_EQ(ErrorOf([&] { store->Close(); }).Number(), kBusy);
}

// A WAL with commits in it but no -shm beside it cannot be read without writing: refused,
// and left as it is.
TEST(ReadOnlyStore, AWalWithoutItsShmIsRefused) {
  LedgerFixture fixture;
  fixture.AddStaleMember(1);
  const fs::path crashed = CrashedCopy(fixture);
  fs::remove(crashed / "daily.mdb-shm");
  fs::current_path(crashed);
  const auto before = FolderBytes(crashed);
  const StoreError error = ErrorOf([] { OpenSqliteStore(ConnectionMode::ReadOnly); });
  EXPECT_EQ(error.Number(), kCannotOpen);
  EXPECT_NE(error.Text().find("\"daily.mdb-wal\" holds changes that are not in \"daily.mdb\" yet"),
            std::string::npos)
      << error.Text();
  EXPECT_EQ(FolderBytes(crashed), before);
  fs::current_path(fixture.Dir());
}

}  // namespace
}  // namespace quellat::ledger
