/*
 * Checks the error numbers and texts that faults of a database file are turned into.
 * DescribeFailure is given invented surroundings, CheckIsSqliteFile meets files of chosen bytes,
 * and Connection meets a real page limit and real permission bits. The tests that touch the disk
 * use the relative name "daily.mdb", so a LedgerFixture must be alive before they do. For
 * permissions, the parent prepares the file, FailureAsUser forks a child that gives up root and
 * runs the action, and the outcome comes back through a pipe as text.
 */
#include <grp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ledger/StoreError.h"
#include "ledger/sqlite/Connection.h"
#include "ledger/sqlite/FileChecks.h"
#include "tests/support/LedgerFixture.h"

namespace quellat::ledger {
namespace {

using namespace std::literals;

using testing::LedgerFixture;
using testing::Schema;

TEST(FileChecks, DescribeFailureNamesTheCause) {
  // These beginnings are shared by several rows. The folder text stops after "must create ", so
  // that each row can add the files that its journal mode needs and that are not there yet.
  const std::string folder =
      "the folder \"/srv/billing\" holding \"daily.mdb\" is read-only (not writable by the user "
      "running Quellat): Quellat must create ";
  const std::string shm =
      "\"daily.mdb-shm\" beside \"daily.mdb\" is read-only: the user running Quellat needs read "
      "and write permission on it ";
  const std::string locked = "\"daily.mdb\" is locked by another program ";
  const std::string full = "the disk holding \"daily.mdb\" is full ";
  // Surroundings: folder, folder writable, WAL mode, "-shm" there, "-shm" writable.
  struct Case {
    const char* name;
    int rc;
    // DescribeFailure gets these as plain values, so "/srv/billing" need not exist and a row can
    // hold any mix, such as a full disk together with a read-only folder.
    Surroundings around;
    std::string says;  // then the engine's message in brackets
  } cases[] = {
      {"busy", SQLITE_BUSY, {"/srv/billing", false, true, false, false}, locked},
      {"busy snapshot", SQLITE_BUSY_SNAPSHOT, {"/srv/billing", true, true, true, true}, locked},
      {"locked table", SQLITE_LOCKED, {"/srv/billing", true, true, false, false}, locked},
      {"full", SQLITE_FULL, {"/srv/billing", true, true, false, false}, full},
      {"full, read-only folder", SQLITE_FULL, {"/srv/billing", false, true, false, false}, full},
      {"wal, -shm cannot be made",
       SQLITE_CANTOPEN,
       {"/srv/billing", false, true, false, false},
       folder + "\"daily.mdb-shm\" and \"daily.mdb-wal\" beside the file "},
      {"wal, -wal cannot be made",
       SQLITE_READONLY_DIRECTORY,
       {"/srv/billing", false, true, false, false},
       folder + "\"daily.mdb-shm\" and \"daily.mdb-wal\" beside the file "},
      {"wal, -shm there, -wal cannot be made",
       SQLITE_READONLY_DIRECTORY,
       {"/srv/billing", false, true, true, true},
       folder + "\"daily.mdb-wal\" beside the file "},
      {"wal, read-only -shm, read-only folder",
       SQLITE_READONLY_DIRECTORY,
       {"/srv/billing", false, true, true, false},
       folder + "\"daily.mdb-wal\" beside the file "},
      {"wal, -shm opened read-only, read-only folder",
       SQLITE_READONLY_CANTINIT,
       {"/srv/billing", false, true, false, false},
       folder + "\"daily.mdb-shm\" and \"daily.mdb-wal\" beside the file "},
      {"rollback journal cannot be made",
       SQLITE_READONLY_DIRECTORY,
       {"/srv/billing", false, false, false, false},
       folder + "\"daily.mdb-journal\" beside the file "},
      {"unreadable -shm", SQLITE_READONLY_DIRECTORY, {"/srv/billing", true, true, true, false}, shm},
      {"write through a read-only -shm", SQLITE_READONLY, {"/srv/billing", true, true, true, false}, shm},
      {"-shm cannot be initialised",
       SQLITE_READONLY_CANTINIT,
       {"/srv/billing", true, true, true, false},
       shm},
      {"-shm cannot be opened", SQLITE_CANTOPEN, {"/srv/billing", true, true, true, false}, shm},
      {"plain read-only, read-only folder", SQLITE_READONLY, {"/srv/billing", false, true, false, false}, ""},
      {"read-only -shm of no use: rollback journal",
       SQLITE_READONLY,
       {"/srv/billing", true, false, true, false},
       ""},
      {"folder and -shm writable", SQLITE_READONLY_DIRECTORY, {"/srv/billing", true, true, true, true}, ""},
      {"cannot open, folder writable", SQLITE_CANTOPEN, {"/srv/billing", true, true, false, false}, ""},
      {"file moved while open", SQLITE_READONLY_DBMOVED, {"/srv/billing", false, true, false, false}, ""},
      {"other error, read-only folder", SQLITE_ERROR, {"/srv/billing", false, true, true, false}, ""},
  };
  // For SQLITE_FULL the engine's message is "database or disk is full", so the row expects: the
  // disk holding "daily.mdb" is full (database or disk is full). A row with empty `says` expects
  // the bare message followed by: in "daily.mdb".
  for (const Case& c : cases) {
    const std::string message = sqlite3_errstr(c.rc);
    // No cause shown: the engine's message and the file, as for any other failure.
    const std::string expected =
        c.says.empty() ? message + " in \"daily.mdb\"" : c.says + "(" + message + ")";
    EXPECT_EQ(DescribeFailure(c.rc, "daily.mdb", message, c.around), expected) << c.name;
  }
}

// SQLite says SQLITE_FULL alike for a full disk and for a file at its page limit: the
// limit gives the code without filling a disk.
TEST(FileChecks, AFullFileIsToldAsAFullDisk) {
  LedgerFixture fixture;
  auto daily = Connection::Open("daily.mdb");
  // The limit is set to the pages the file has now, so it cannot grow. It belongs to this
  // connection and not to the file, so the insert must go through the same one. The first four
  // characters of what Seen returns are cut off to leave the number.
  daily->Execute("pragma max_page_count = " + fixture.Seen("daily.mdb", "pragma page_count").substr(4));
  // A blob of 100000 bytes is larger than SQLite's largest page of 65536, so it cannot fit into
  // space left on one existing page.
  const std::string insert = "insert into armonthly (architnum) values (zeroblob(100000))";
  try {
    daily->Execute(insert);
    ADD_FAILURE() << "no StoreError";
  } catch (const StoreError& error) {
    EXPECT_EQ(error.Number(), 13);
    // The failed statement follows the cause and the engine's message, after a colon.
    EXPECT_EQ(error.Text(), "the disk holding \"daily.mdb\" is full (database or disk is full): " + insert);
  }
}

// Writes exactly the bytes of the view, NULs included, and replaces what the file held. The stream
// is a temporary, so the file is closed when the statement ends.
void WriteFile(const char* name, std::string_view bytes) {
  std::ofstream(name, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
}

TEST(FileChecks, CheckIsSqliteFileRefusesWhatIsNoSqliteDatabase) {
  struct Case {
    const char* name;
    const char* kind;  // "missing", "folder" or "file" with `bytes`
    // Several rows hold NUL bytes, so their length must come from the sv suffix or be given
    // outright. A plain literal would end at its first NUL. The accepted row counts 20 bytes: the
    // 16 of SQLite's header text with its NUL, then 4 more.
    std::string_view bytes;
    int number;  // 0: accepted
    const char* says;
  } cases[] = {
      {"missing", "missing", {}, 14, "cannot open \"daily.mdb\": there is no such file in "},
      {"folder", "folder", {}, 14, "cannot open \"daily.mdb\": it is not a file"},
      {"empty", "file", "", 26, "\"daily.mdb\" is an empty file, not a database"},
      {"jet", "file", "\0\1\0\0Standard Jet DB\0\1\0\0\0\0\0\0"sv, 26,
       "\"daily.mdb\" is a Microsoft Access database"},
      {"ace", "file", "\0\1\0\0Standard ACE DB\0\2\0\0\0\0\0\0"sv, 26,
       "\"daily.mdb\" is a Microsoft Access database"},
      {"garbage", "file", "Name,Balance\nSmith,12.50\n", 26, "\"daily.mdb\" is not a database"},
      {"sqlite header", "file", {"SQLite format 3\0\x10\0\2\2", 20}, 0, ""},
  };
  for (const Case& c : cases) {
    LedgerFixture fixture;
    // Each row starts from a new fixture, and its database is taken away first. For "missing"
    // neither of the next two lines applies, so nothing stands under the name.
    std::filesystem::remove("daily.mdb");
    if (std::string_view(c.kind) == "folder") std::filesystem::create_directory("daily.mdb");
    if (std::string_view(c.kind) == "file") WriteFile("daily.mdb", c.bytes);
    try {
      CheckIsSqliteFile("daily.mdb");
      EXPECT_EQ(c.number, 0) << c.name << ": accepted";
    } catch (const StoreError& error) {
      EXPECT_EQ(error.Number(), c.number) << c.name;
      // An accepted row has an empty `says`, and every text starts with that. Without the test for
      // 0, an exception in that row could pass this check.
      EXPECT_TRUE(c.number != 0 && error.Text().starts_with(c.says)) << c.name << ": " << error.Text();
    }
  }
}

// What `run` throws when run as a user whom permission bits stop: root is not stopped
// by them, so a child process gives up root first. "number\ntext", "no error", or
// "skip: why" where root cannot give up its rights.
std::string FailureAsUser(const std::function<void()>& run) {
  // The child writes its outcome to out[1] and the parent reads it from out[0]. Memory is no
  // longer shared after the fork, so a string set in the child would not reach the parent.
  int out[2];
  if (pipe(out) != 0) return "skip: no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    std::string said;
    // The order matters: groups and group id go first, because a process that has given up user id
    // 0 may no longer change them. The setres calls replace the saved ids too, so root cannot be
    // taken back. A process that is not root skips all this and runs as the user it already is.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                           setresuid(65534, 65534, 65534) != 0)) {
      said = "skip: root cannot become user 65534 here";
    } else {
      try {
        // `run` opens its connection here, after the fork, because an SQLite connection must not
        // be carried from a parent into its child.
        run();
        said = "no error";
      } catch (const StoreError& error) {
        said = std::to_string(error.Number()) + "\n" + error.Text();
      }
    }
    // write may take fewer bytes than it is given, so the loop goes on from `done` until all are
    // sent or a call fails.
    for (std::size_t done = 0; done < said.size();) {
      const ssize_t wrote = write(out[1], said.data() + done, said.size() - done);
      if (wrote <= 0) break;
      done += static_cast<std::size_t>(wrote);
    }
    // _exit leaves out exit handlers and the flushing of stdio buffers. Output that the parent had
    // buffered before the fork would otherwise appear twice.
    _exit(0);
  }
  // The parent must close its own copy of the write end. While it is open, read would wait for
  // more and never report the end.
  close(out[1]);
  std::string said;
  char buffer[512];
  // Reads to the end before waiting for the child. The other way round, a child whose text
  // overfilled the pipe would block in write while the parent waited for it.
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, got);
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return said;
}

TEST(FileChecks, PermissionFaultsAsAnotherUser) {
  // The connection is dropped at once, so only faults that opening itself reports can show.
  const auto open = [] { Connection::Open("daily.mdb"); };
  // For faults that may come only with a write: a rollback journal is not created until a
  // transaction changes something.
  const auto write = [] {
    Connection::Open("daily.mdb")->Execute("insert into armonthly (architnum) values ('x')");
  };
  struct Case {
    const char* name;
    bool wal;
    // Each mode in the table repeats one digit for owner, group and others. A row thus means the
    // same whether the child is user 65534 facing another user's files or the ordinary user who
    // owns them.
    mode_t folderMode;
    mode_t fileMode;
    int shmMode;  // of an empty "-shm" beside the file; -1: none
    std::function<void()> run;
    std::vector<int> numbers;  // empty: no error
    std::string says;          // how the text begins; the folder as "{folder}"
  } cases[] = {
      {"unreadable file",
       true,
       0777,
       0000,
       -1,
       open,
       {14},
       "cannot open \"daily.mdb\": permission denied; the user running Quellat needs read "
       "and write permission on it"},
      {"read-only file",
       true,
       0777,
       0444,
       -1,
       open,
       {8},
       "\"daily.mdb\" is read-only; Quellat must write it"},
      // SQLite says CANTOPEN or READONLY_DIRECTORY, at the first read, by its version.
      {"read-only folder, wal",
       true,
       0555,
       0666,
       -1,
       open,
       {8, 14},
       "the folder \"{folder}\" holding \"daily.mdb\" is read-only (not writable by the user "
       "running Quellat): Quellat must create \"daily.mdb-shm\" and \"daily.mdb-wal\" beside the "
       "file ("},
      {"read-only folder, rollback journal",
       false,
       0555,
       0666,
       -1,
       write,
       {8},
       "the folder \"{folder}\" holding \"daily.mdb\" is read-only (not writable by the user "
       "running Quellat): Quellat must create \"daily.mdb-journal\" beside the file (attempt to "
       "write a readonly database): insert into armonthly (architnum) values ('x')"},
      {"read-only folder, -shm there",
       true,
       0555,
       0666,
       0666,
       open,
       {8, 14},
       "the folder \"{folder}\" holding \"daily.mdb\" is read-only (not writable by the user "
       "running Quellat): Quellat must create \"daily.mdb-wal\" beside the file ("},
      {"read-only -shm",
       true,
       0777,
       0666,
       0444,
       write,
       {8},
       "\"daily.mdb-shm\" beside \"daily.mdb\" is read-only: the user running Quellat needs "
       "read and write permission on it ("},
      {"unreadable -shm",
       true,
       0777,
       0666,
       0000,
       open,
       {8, 14},
       "\"daily.mdb-shm\" beside \"daily.mdb\" is read-only: the user running Quellat needs "
       "read and write permission on it ("},
      {"writable folder and file", true, 0777, 0666, -1, write, {}, ""},
  };
  // Not const, because the folder's name is known only once the fixture exists and is then put
  // into `says`.
  for (Case& c : cases) {
    Schema schema;
    schema.wal = c.wal;
    LedgerFixture fixture(schema);
    // A "-shm" left over from building the database would spoil the rows that expect none.
    ASSERT_FALSE(std::filesystem::exists("daily.mdb-shm")) << c.name;
    const std::string folder = fixture.Dir().string();
    const std::size_t at = c.says.find("{folder}");
    if (at != std::string::npos) c.says.replace(at, 8, folder);
    if (c.shmMode >= 0) {
      // Must come before the folder loses its write permission, or a user other than root could
      // not create the file. The mode is set by chmod, as the umask could take bits from a mode
      // given at creation.
      WriteFile("daily.mdb-shm", "");
      ASSERT_EQ(chmod("daily.mdb-shm", static_cast<mode_t>(c.shmMode)), 0) << c.name;
    }
    ASSERT_EQ(chmod("daily.mdb", c.fileMode), 0) << c.name;
    ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0) << c.name;
    const std::string said = FailureAsUser(c.run);
    // The fixture must be able to remove the folder, also when not run as root.
    chmod(folder.c_str(), 0700);
    chmod("daily.mdb", 0600);
    // Skips only after the modes are put back, so the fixture can clean up on this path too.
    if (said.starts_with("skip: ")) GTEST_SKIP() << said;
    if (c.numbers.empty()) {
      EXPECT_EQ(said, "no error") << c.name;
      continue;
    }
    // The outcome "14\ncannot open ..." splits into "14" and the text. "no error" has no line
    // feed: the whole string then goes to atoi, which gives 0, a number no row lists, and the
    // check of the text fails on npos.
    const std::size_t end = said.find('\n');
    const std::string number = said.substr(0, end);
    EXPECT_TRUE(std::find(c.numbers.begin(), c.numbers.end(), std::atoi(number.c_str())) != c.numbers.end())
        << c.name << ": " << said;
    EXPECT_TRUE(end != std::string::npos && said.substr(end + 1).starts_with(c.says))
        << c.name << ": " << said;
  }
}

}  // namespace
}  // namespace quellat::ledger
