// quellat-recalc where offices keep their files: a second PC beside a live run, a journal
// whose record names a pid that now belongs to another process, settings that would load
// a library or cannot be read, and report files planted or named twice.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <thread>

#include "ledger/RunLock.h"
#include "ledger/backend/OpenBackend.h"
#include "ledger/odbc/OdbcConnection.h"
#include "ledger/sqlite/JournalFile.h"
#include "recalc/JournalMending.h"
#include "tests/apps/CommandLineChild.h"
#include "tests/support/BillingTables.h"
#include "tests/support/LedgerFixture.h"
#include "tests/support/Runs.h"

namespace quellat::testing {
namespace {

namespace fs = std::filesystem;

// Puts the program into the conditions of a shared folder and checks that it either finishes its
// work or refuses with a clear message and leaves the billing files as they were. Helpers start it
// as another host or another user and read the mode and group of what it made. The tests follow in
// groups: locks and interrupted runs, settings, report and journal files, journals that belong to
// other files, retention, and a server that hangs. Most take a snapshot first, put something in
// the way, run the program and compare. Several checks need root and are skipped or narrowed
// without it.
constexpr const char* kRun = "--mode all --start 20050400 --cutoff 20050531 --quiet";

// quellat-recalc in the folder `dir` with `flags`, started through `prefix` (a command
// that runs the rest of its line).
Result RunThrough(const fs::path& dir, const std::string& prefix, const std::string& flags) {
  // The output files lie in the working folder itself and are removed after reading, so they do
  // not linger among the files a test looks at.
  const auto out = dir / "through.out", err = dir / "through.err";
  // An empty prefix gives a plain run. The folder goes into the shell line unquoted, so its path
  // must hold no blanks. Standard input is /dev/null, so the child can never wait for an answer.
  const std::string command = "cd " + dir.string() + " && " + prefix + " " + QUELLAT_RECALC + " -C " +
                              dir.string() + " " + flags + " >" + out.string() + " 2>" + err.string() +
                              " </dev/null";
  const int status = std::system(command.c_str());
  // system() returns a wait status, not an exit code. A child that was ended by a signal gives -1,
  // which equals none of the codes the tests expect.
  Result result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
  fs::remove(out);
  fs::remove(err);
  return result;
}

// A UTS namespace of its own under another host name: the same kernel, so it stands for a
// second PC's host name, not for a network file system. Needs root and unshare.
constexpr const char* kSecondPc = "unshare -u sh -c 'hostname pc2 && exec \"$0\" \"$@\"'";
// Being root is not enough, since a container may forbid new namespaces. So it is tried out, and
// the inner test makes sure that the new host name really took hold.
bool SecondPcPossible() {
  return geteuid() == 0 && std::system("unshare -u sh -c 'hostname pc2 && test \"$(hostname)\" = pc2'") == 0;
}

// Clearing the supplementary groups matters: with root's groups kept, the process might still read
// files through a group.
constexpr const char* kAsNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups";

// Replaces what the file held. The stream closes at the end of the statement, so the next command
// sees the text. A new file gets its mode from the umask, which is why the tests set the mode
// themselves afterwards.
void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// lstat describes a link itself, not what it points to. The mask drops the file type and keeps the
// permission, setuid, setgid and sticky bits.
mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

gid_t GroupOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status.st_gid;
}

}  // namespace

// The live run is a thread of the test, held still between journaling its only batch and writing
// it, while child processes try --history, --undo and a run of their own. At that moment the
// journal looks just like that of a run that was killed, so the others must find out that it is
// alive and must not mend it.
TEST(SecondPc, BesideARunWaitingBeforeItsBatchTouchesNothingOfIt) {
  LedgerFixture fixture;
  AddStaleMembers(fixture, 40);
  const std::map<std::string, std::string> before = RowsByMember(fixture);
  std::promise<void> parked;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  recalc::RunOptions options;
  // Called by the run after its steps. The guard lets one call through: a second set_value on the
  // same promise would throw.
  options.afterStep = [&](recalc::WriteStep step, std::int64_t batch) {
    if (step != recalc::WriteStep::Journaled || batch != 1) return;
    parked.set_value();
    released.wait();
  };
  options.pacing.maxRows = 1000000;  // one batch of every member, journaled and not yet written
  options.pacing.maxAge = std::chrono::hours(1);
  // launch::async puts the run on a thread of its own at once; a deferred run would start only at
  // get(), and the wait on parked below would never end.
  std::future<recalc::RunReport> run =
      std::async(std::launch::async, [&] { return RunAllAccounts(ledger::BackendOf({}), options); });
  parked.get_future().wait();

  // A second PC, another host name, the same folder, while batch 1 waits.
  const bool secondPc = SecondPcPossible();
  // With kSecondPc the program's path becomes $0 and its flags "$@" of the inner shell, and exec
  // passes its exit code through.
  const std::string prefix = secondPc ? kSecondPc : "";
  const Result history = RunThrough(fixture.Dir(), prefix, "--history");
  const Result undo = RunThrough(fixture.Dir(), prefix, "--undo");
  const Result again = RunThrough(fixture.Dir(), prefix, kRun);
  // The run is let go before anything is checked. An assertion that left the test earlier would
  // leave the run waiting, and the destructor of the future from std::async would wait for it
  // without end.
  release.set_value();
  const recalc::RunReport report = run.get();

  EXPECT_EQ(history.exitCode, 0) << history.err;
  EXPECT_NE(history.out.find(" running\n"), std::string::npos) << history.out;
  EXPECT_EQ(history.err.find("interrupted"), std::string::npos) << history.err;
  EXPECT_EQ(undo.exitCode, 1) << undo.err;
  EXPECT_NE(undo.err.find("Run 1 of another Quellat is going on in this folder"), std::string::npos)
      << undo.err;
  EXPECT_EQ(again.exitCode, 1) << again.err;
  EXPECT_NE(again.err.find("Another Quellat run is going on in this folder (run 1,"), std::string::npos)
      << again.err;
  // The live run went on as if nobody had looked: every member stored, the run done.
  EXPECT_EQ(report.outcome, recalc::RunOutcome::Done);
  EXPECT_EQ(report.membersStored, 40);
  const auto runs = ledger::OpenJournalFile()->Runs();
  // One record only: the refused undo and the refused run must not have entered themselves in the
  // journal.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].outcome, "done");
  // And it can be taken back whole.
  const Result back = RunCommandLine(fixture, "--undo");
  EXPECT_EQ(back.exitCode, 0) << back.err;
  EXPECT_EQ(RowsByMember(fixture), before);
  // Comes last, so the checks have been made on this host by then; the skip only reports that the
  // other host name was not covered.
  if (!secondPc) GTEST_SKIP() << "no UTS namespace here (needs root and unshare): run beside it on this host";
}

// Only the journal is written here and no lock is held, which is the state a killed run leaves.
// The history must say "interrupted" although the recorded pid is alive, and the next run must
// mend the journal and go on.
TEST(KilledRun, WhosePidNowBelongsToALiveProcessIsMendedAndLocksNothingOut) {
  LedgerFixture fixture;
  AddStaleMembers(fixture, 3);
  const std::map<std::string, std::string> before = RowsByMember(fixture);
  {
    // A run killed after journaling its batch, its pid since reused by a live process.
    auto journal = ledger::OpenJournalFile();
    ledger::RunRecord killed = recalc::NewRunRecord("all");
    // The parent of the test is certain to be alive and is not the process that made the record.
    killed.pid = getppid();
    const std::int64_t run = journal->BeginRun(killed);
    // The batch is journaled with no changes in it, so the mending has a batch to settle but no
    // row to write. The end of the block closes the journal before the child opens it.
    journal->RecordBatch(run, {});
  }
  const Result history = RunCommandLine(fixture, "--history");
  EXPECT_EQ(history.exitCode, 0) << history.err;
  EXPECT_NE(history.out.find(" interrupted\n"), std::string::npos) << history.out;
  const Result run = RunCommandLine(fixture, kRun);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(RowsByMember(fixture), before);
  // Takes back the run just made, not the interrupted one, and so returns the rows to the
  // snapshot.
  const Result undo = RunCommandLine(fixture, "--undo");
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_EQ(RowsByMember(fixture), before);
}

TEST(KilledRun, HoldsNoLockOnceItsProcessIsGone) {
  LedgerFixture fixture;
  AddStaleMembers(fixture, 3);
  // A holder of the lock file that is killed: the system drops its lock at once.
  // flock(1) holds the lock itself (-o: its command does not inherit it); it waits for the
  // lock rather than giving up (-n), since the look below holds it for a moment too.
  const fs::path pidFile = fixture.Dir() / "holder.pid";
  // The subshell puts flock in the background and writes its pid, so system() returns at once.
  // Since sleep does not inherit the lock, killing flock alone frees it, even while sleep lives
  // on.
  ASSERT_EQ(
      std::system(("cd " + fixture.Dir().string() +
                   " && (flock -o quellat.lock sleep 60 >/dev/null 2>&1 & echo $! >" + pidFile.string() + ")")
                      .c_str()),
      0);
  const auto started = std::chrono::steady_clock::now();
  // Goes on as long as the lock can still be taken, that is until flock has it, for 10 seconds at
  // most. Without the wait the run below could start before the lock is held.
  while (ledger::TryLockFile((fixture.Dir() / "quellat.lock").string(), {}) &&
         std::chrono::steady_clock::now() - started < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const Result refused = RunCommandLine(fixture, kRun);
  EXPECT_EQ(refused.exitCode, 1) << refused.err;
  // No run is recorded for this holder, so the message can only say that a Quellat is at work; the
  // one for a live run names its number.
  EXPECT_NE(refused.err.find("Another Quellat is at work in this folder"), std::string::npos) << refused.err;
  ASSERT_EQ(std::system(("kill -KILL $(cat " + pidFile.string() + ")").c_str()), 0);
  const auto killed = std::chrono::steady_clock::now();
  // The opposite wait: until the lock can be had again. What the last look took is let go at the
  // end of the condition, before the next run needs it.
  while (!ledger::TryLockFile((fixture.Dir() / "quellat.lock").string(), {}) &&
         std::chrono::steady_clock::now() - killed < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const Result run = RunCommandLine(fixture, kRun);
  EXPECT_EQ(run.exitCode, 0) << run.err;
}

TEST(Settings, ADriverNamedByItsLibraryIsNeverLoaded) {
  LedgerFixture fixture;
  AddStaleMembers(fixture, 1);
  const fs::path marker = fixture.Dir() / "loaded.marker";
  const fs::path source = fixture.Dir() / "evil.c";
  // A constructor function runs while a library is being loaded, before any of its functions is
  // called. So the marker file appears even if the load is followed by an error, and its absence
  // proves that no load took place.
  Write(source,
        "#include <stdio.h>\n__attribute__((constructor)) static void Loaded(void) {\n"
        "  FILE* f = fopen(\"" +
            marker.string() + "\", \"w\"); if (f) fclose(f);\n}\n");
  ASSERT_EQ(
      std::system(
          ("cc -shared -fPIC -o " + (fixture.Dir() / "evil.so").string() + " " + source.string()).c_str()),
      0);
  // The library is named by a relative path, by a full path and in braces. The last one names an
  // ordinary driver and asks it to load the library as an extension.
  const std::string connections[] = {
      "Driver=./evil.so;Database=" + (fixture.Dir() / "daily.mdb").string(),
      "Driver=" + (fixture.Dir() / "evil.so").string() + ";Database=daily.mdb",
      "Driver={" + (fixture.Dir() / "evil.so").string() + "};Database=daily.mdb",
      "Driver=SQLite3;Database=daily.mdb;LoadExt=" + (fixture.Dir() / "evil.so").string(),
  };
  for (const std::string& connection : connections) {
    Write(fixture.Dir() / "quellat.ini",
          "[master2]\nconnection=" + connection + "\n[daily]\nconnection=" + connection + "\n");
    // A fixed mode keeps the umask out of it: a file writable by others would be refused for that
    // reason, and the connection would not be what is tested.
    chmod((fixture.Dir() / "quellat.ini").c_str(), 0644);
    for (const char* flags : {kRun, "--history", "--undo"}) {
      const Result result = RunCommandLine(fixture, flags);
      EXPECT_EQ(result.exitCode, 2) << connection << " " << flags << "\n" << result.err;
      EXPECT_NE(result.err.find("quellat-recalc: "), std::string::npos) << result.err;
      EXPECT_FALSE(fs::exists(marker)) << connection << " " << flags << ": the library was loaded";
    }
    // With the settings gone, the same connection comes in through the flags alone, so that path
    // is checked by itself.
    fs::remove(fixture.Dir() / "quellat.ini");
    const Result flagged =
        RunCommandLine(fixture, "--master-db '" + connection + "' --daily-db '" + connection + "' " + kRun);
    EXPECT_EQ(flagged.exitCode, 2) << connection << "\n" << flagged.err;
    EXPECT_FALSE(fs::exists(marker)) << connection << ": the library was loaded";
  }
}

// Each case puts another unusable quellat.ini in place and expects exit code 2, a message that
// names the trouble, no journal and unchanged balances. The program must not fall back on
// defaults, since it could then work on other files than the settings meant.
TEST(Settings, ThatCannotBeReadOrThatOthersMayChangeAreAnErrorAndNothingIsOpened) {
  LedgerFixture fixture;
  AddStaleMembers(fixture, 1);
  const fs::path ini = fixture.Dir() / "quellat.ini";
  const std::string master = fixture.Dump("master2.mdb");
  const std::string good =
      "[master2]\nconnection=Driver=SQLite3;Database=master2.mdb\n[daily]\n"
      "connection=Driver=SQLite3;Database=daily.mdb\n";
  // make puts the file in place and runs just before the program; told is the piece of the message
  // that names this very fault, so a refusal for another reason does not pass.
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* told;
  };
  const Case cases[] = {
      {"a folder", [&] { fs::create_directory(ini); }, "\"quellat.ini\" is no plain file (a folder)"},
      {"writable by everyone",
       [&] {
         Write(ini, good);
         chmod(ini.c_str(), 0666);
       },
       "may be changed by every user"},
      {"writable by another group",
       [&] {
         Write(ini, good);
         chmod(ini.c_str(), 0664);
         chmod("daily.mdb", 0644);
         // -1 keeps the owner. The group is one above that of the billing files and so is sure to
         // differ from it; write permission for the billing files' own group would be no reason to
         // refuse.
         if (chown(ini.c_str(), static_cast<uid_t>(-1), GroupOf("daily.mdb") + 1) != 0) {
         }
       },
       "may be changed by a group other than the billing files'"},
      {"a line it cannot read",
       [&] {
         Write(ini, "[daily\n");
         chmod(ini.c_str(), 0644);
       },
       "line 1"},
      {"a timeout that is no number",
       [&] {
         Write(ini, "[server]\ntimeout=soon\n");
         chmod(ini.c_str(), 0644);
       },
       "timeout=soon"},
  };
  for (const Case& c : cases) {
    c.make();
    const Result result = RunCommandLine(fixture, kRun);
    EXPECT_EQ(result.exitCode, 2) << c.name << "\n" << result.err;
    EXPECT_NE(result.err.find(c.told), std::string::npos) << c.name << "\n" << result.err;
    EXPECT_EQ(fixture.Dump("master2.mdb"), master) << c.name;
    EXPECT_FALSE(fs::exists(fixture.Dir() / "quellat-journal.db")) << c.name;
    // remove_all takes the folder of the first case as well as the plain files of the others, so
    // the next case starts with nothing there.
    fs::remove_all(ini);
  }
  // Only root can give a file to another user or start the program as one.
  if (geteuid() == 0) {
    // Another user's settings, and settings the user who runs Quellat may not read.
    Write(ini, good);
    ASSERT_EQ(chown(ini.c_str(), 65534, 65534), 0);
    const Result foreign = RunCommandLine(fixture, kRun);
    EXPECT_EQ(foreign.exitCode, 2) << foreign.err;
    EXPECT_NE(foreign.err.find("\"quellat.ini\" belongs to another user"), std::string::npos) << foreign.err;
    // Back to root with mode 0600, so that the owner can read the file and user 65534 cannot.
    ASSERT_EQ(chown(ini.c_str(), 0, 0), 0);
    chmod(ini.c_str(), 0600);
    // The folder and the billing files are opened to all, so the settings file is the one thing
    // this user cannot read and the refusal can only come from it.
    chmod(fixture.Dir().c_str(), 0777);
    for (const char* file : {"master2.mdb", "daily.mdb"}) chmod(file, 0666);
    const Result unreadable = RunThrough(fixture.Dir(), kAsNobody, kRun);
    EXPECT_EQ(unreadable.exitCode, 2) << unreadable.err;
    EXPECT_NE(unreadable.err.find("\"quellat.ini\" cannot be read"), std::string::npos) << unreadable.err;
    EXPECT_EQ(fixture.Dump("master2.mdb"), master);
  }
}

// One link stands at the .partial name, where a report is first written, and one at a report's
// final name. Opening either in the usual way would overwrite victim.txt. The run has to succeed
// all the same and put plain files in their place.
TEST(Files, ReportsAreCreatedNewAndAPlantedLinkIsNeverWrittenThrough) {
  LedgerFixture fixture;
  AddStaleMembers(fixture, 2);
  const fs::path victim = fixture.Dir() / "victim.txt";
  Write(victim, "keep me\n");
  fs::create_symlink(victim, fixture.Dir() / "month.csv.partial");
  fs::create_symlink(victim, fixture.Dir() / "entries.csv");
  const Result result =
      RunCommandLine(fixture, std::string(kRun) + " --report month.csv --report-entries entries.csv");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Slurp(victim), "keep me\n");
  for (const char* name : {"month.csv", "entries.csv"}) {
    // symlink_status does not follow links, so a link that was left in place would fail here even
    // though it points to a plain file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(fixture.Dir() / name))) << name;
    EXPECT_EQ(Slurp(fixture.Dir() / name).rfind("account,", 0), 0u) << name;
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(fixture.Dir() / "month.csv.partial")));

  // The same file twice, and a billing file as a report, are refused before anything opens.
  for (const std::string flags : {"--report r.csv --report-entries ./r.csv", "--report daily.mdb",
                                  "--report-entries quellat-journal.db"}) {
    // "./r.csv" is another spelling of "r.csv", so comparing the texts of the two flags would not
    // be enough. The other two cases would replace a billing file and the journal that the run
    // itself works with.
    const std::string daily = fixture.Dump("daily.mdb");
    const Result refused = RunCommandLine(fixture, std::string(kRun) + " " + flags);
    EXPECT_EQ(refused.exitCode, 2) << flags << "\n" << refused.err;
    EXPECT_EQ(fixture.Dump("daily.mdb"), daily) << flags;
    EXPECT_FALSE(fs::exists(fixture.Dir() / "r.csv")) << flags;
  }
}

// A file made with the umask alone could lock out the second operator or open a private folder's
// figures to others. So the journal, the lock file and the report must match the billing files
// exactly, in mode and in group.
TEST(Files, JournalLockAndReportsTakeTheBillingFilesModeAndGroup) {
  struct Case {
    const char* name;
    mode_t billing;
    bool ownGroup;
  };
  const Case cases[] = {{"a private folder", 0600, false}, {"a folder two operators share", 0660, true}};
  for (const Case& c : cases) {
    LedgerFixture fixture;
    AddStaleMembers(fixture, 2);
    // A group of the club's own, which root may give a file whether or not it is named.
    const gid_t group = c.ownGroup && geteuid() == 0 ? 4242 : getegid();
    // Both are set before the program first runs in this folder, since the files it makes take
    // these values when they are created.
    for (const char* file : {"master2.mdb", "daily.mdb"}) {
      chmod(file, c.billing);
      if (chown(file, static_cast<uid_t>(-1), group) != 0) {
      }
    }
    const Result result = RunCommandLine(fixture, std::string(kRun) + " --report r.csv");
    ASSERT_EQ(result.exitCode, 0) << c.name << "\n" << result.err;
    for (const char* made : {"quellat-journal.db", "quellat.lock", "r.csv"}) {
      EXPECT_EQ(ModeOf(fixture.Dir() / made), c.billing) << c.name << ": " << made;
      EXPECT_EQ(GroupOf(fixture.Dir() / made), group) << c.name << ": " << made;
    }
  }
}

// The journal's file header: 2 at bytes 18 and 19 in WAL mode, 1 with a rollback journal.
int JournalHeaderMode(const fs::path& file) {
  const std::string header = Slurp(file).substr(0, 20);
  // A file shorter than 20 bytes, one that is missing or empty among them, gives -1 and so matches
  // neither mode.
  return header.size() == 20 ? header[18] : -1;
}

// The fixture makes the billing files in WAL or rollback mode, and the journal made beside them
// must follow. The undo then shows that a second process can work with the journal in that mode.
TEST(Files, TheJournalKeepsTheBillingFilesJournalMode) {
  for (const bool wal : {true, false}) {
    Schema schema;
    schema.wal = wal;
    LedgerFixture fixture(schema);
    AddStaleMembers(fixture, 3);
    const Result run = RunCommandLine(fixture, kRun);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(JournalHeaderMode(fixture.Dir() / "quellat-journal.db"), wal ? 2 : 1)
        << (wal ? "WAL" : "rollback");
    const Result undo = RunCommandLine(fixture, "--undo");
    EXPECT_EQ(undo.exitCode, 0) << undo.err;
  }
}

// A journal is bound to its files by what they hold: one copied beside other files, or
// files restored from a backup under it, write nothing and say so.
class ForeignJournal : public ::testing::TestWithParam<bool> {
 protected:
  // The parameter picks the journal mode, so the tests of this class run once with WAL and once
  // with a rollback journal.
  Schema Files() const {
    Schema schema;
    schema.wal = GetParam();
    return schema;
  }
  // A club's members and its run: 30 members of two rows to write each.
  static void AddMembersAndRun(LedgerFixture& club) {
    AddStaleMembers(club, 30);
    // An assertion in a helper leaves the helper only; the test goes on, with the failure
    // recorded.
    ASSERT_EQ(RunCommandLine(club, kRun).exitCode, 0);
  }
  // Another club's members under the same numbers and dates, with other amounts.
  static void AddOtherClubsMembers(LedgerFixture& club) {
    // The entries become 107, 57 and 1006 instead of 100, 50 and 999. A run here therefore stores
    // 107 + 57 = 164 where the first club's run stored 150 over 999, and 164 is neither of the
    // two.
    AddStaleMembers(club, 30);
    club.Exec("daily.mdb", "update armonthly set archittotal = archittotal + 7");
    club.Exec("master2.mdb", "update ar set balfwd = balfwd + 3, bal130 = 4");
  }
};

// Club B has its own members and its own finished run, and then gets club A's journal in place of
// its own. An undo must notice from the rows that the journal is not about these files.
TEST_P(ForeignJournal, BesideAnotherClubsFilesWritesNothing) {
  // "select 1" changes nothing, which leaves the amounts as the only difference. In that case the
  // keys match and the 30 ledger rows give it away. With the account numbers moved by 5000 none of
  // the 60 rows, 30 balances and 30 entries, is found under its key.
  struct Case {
    const char* name;
    const char* otherMaster;  // what makes club B's files B's, beside the amounts
    const char* otherDaily;
    const char* told;
  };
  const Case cases[] = {
      {"the same numbers and dates", "select 1", "select 1",
       "This journal belongs to other files: of 30 ledger rows run 1 wrote, 30 hold neither what it wrote "
       "nor what it found there."},
      {"other account numbers", "update ar set acctnumber = acctnumber + 5000",
       "update armonthly set armemberacctnum = armemberacctnum + 5000",
       "This journal belongs to other files: of 60 rows run 1 wrote, 60 are gone from the files or hold "
       "another key."},
  };
  LedgerFixture clubA(Files());
  AddMembersAndRun(clubA);
  for (const Case& c : cases) {
    LedgerFixture clubB(Files());
    AddOtherClubsMembers(clubB);
    clubB.Exec("master2.mdb", c.otherMaster);
    clubB.Exec("daily.mdb", c.otherDaily);
    // B's run comes after the changes, so its files are in the state a finished run leaves, and it
    // makes the journal that is overwritten next.
    ASSERT_EQ(RunCommandLine(clubB, kRun).exitCode, 0) << c.name;
    const std::string master = clubB.Dump("master2.mdb");
    const std::string daily = clubB.Dump("daily.mdb");
    fs::copy_file(clubA.Dir() / "quellat-journal.db", clubB.Dir() / "quellat-journal.db",
                  fs::copy_options::overwrite_existing);
    // SQLite would take a leftover -wal or -shm for part of the copied journal. remove does not
    // mind a file that is absent, as with a rollback journal.
    fs::remove(clubB.Dir() / "quellat-journal.db-wal");
    fs::remove(clubB.Dir() / "quellat-journal.db-shm");
    const Result undo = RunCommandLine(clubB, "--undo");
    EXPECT_EQ(undo.exitCode, 1) << c.name << "\n" << undo.err;
    EXPECT_NE(undo.err.find(c.told), std::string::npos) << c.name << "\n" << undo.err;
    EXPECT_EQ(clubB.Dump("master2.mdb"), master) << c.name;
    EXPECT_EQ(clubB.Dump("daily.mdb"), daily) << c.name;
  }
}

// The billing system goes on after a run: every member's balances change, the past
// months' ledger stays. The journal is still these files' own, and the undo lists what
// it leaves.
TEST_P(ForeignJournal, AfterTheBillingSystemChangedEveryBalanceIsStillTheFilesOwn) {
  LedgerFixture club(Files());
  AddMembersAndRun(club);
  // Touches two balances of each member and no ledger row. The 30 entries still hold what the run
  // wrote, and that is enough to know the journal as their own.
  club.Exec("master2.mdb", "update ar set balcurrent = 25, bal3160 = 1");
  const Result undo = RunCommandLine(club, "--undo");
  EXPECT_EQ(undo.exitCode, 4) << undo.err;
  // All 60 rows count as returned although two fields in each ar row may be left; those fields are
  // listed below the count, and the exit code is 4.
  EXPECT_EQ(undo.out.rfind("Run 1 taken back by run 2: 60 rows returned to their old values.\n", 0), 0u)
      << undo.out;
  EXPECT_NE(undo.out.find("master2.mdb ar 30: balcurrent holds 25, the run wrote 0"), std::string::npos)
      << undo.out;
}

// Mending an interrupted batch writes to the billing files before the requested work begins. So
// the check of whose files they are has to come before the mending too, for a run as well as for
// an undo.
TEST_P(ForeignJournal, WithAnInterruptedBatchIsNotMendedIntoAnotherClubsFiles) {
  LedgerFixture clubA(Files());
  AddMembersAndRun(clubA);
  {
    // A run of club A killed with its batch journaled: the changes of the run before, again.
    auto journal = ledger::OpenJournalFile((clubA.Dir() / "quellat-journal.db").string());
    const std::vector<ledger::JournaledChange> changes = journal->AppliedChanges(1);
    // Run 2 gets real changes but is never finished, so the journal asks for mending. Closing it
    // at the end of the block lets SQLite fold a WAL into the file, and copying that one file is
    // then enough.
    journal->RecordBatch(journal->BeginRun(recalc::NewRunRecord("all")), changes);
  }
  LedgerFixture clubB(Files());
  AddOtherClubsMembers(clubB);
  const std::string master = clubB.Dump("master2.mdb");
  const std::string daily = clubB.Dump("daily.mdb");
  // No overwriting is asked for: club B has not run yet and has no journal.
  fs::copy_file(clubA.Dir() / "quellat-journal.db", clubB.Dir() / "quellat-journal.db");
  for (const char* flags : {kRun, "--undo"}) {
    const Result result = RunCommandLine(clubB, flags);
    EXPECT_NE(result.exitCode, 0) << flags;
    EXPECT_NE(result.err.find("This journal belongs to other files"), std::string::npos) << flags << "\n"
                                                                                         << result.err;
    EXPECT_EQ(clubB.Dump("master2.mdb"), master) << flags;
    EXPECT_EQ(clubB.Dump("daily.mdb"), daily) << flags;
  }
}

TEST_P(ForeignJournal, OverFilesRestoredFromABackupSaysSoAndWritesNothing) {
  LedgerFixture fixture(Files());
  AddStaleMembers(fixture, 30);
  const std::string master = fixture.Dump("master2.mdb");
  const std::string daily = fixture.Dump("daily.mdb");
  // VACUUM INTO writes a complete copy into one file, including what is still in the WAL; copying
  // the .mdb alone could miss that.
  for (const char* file : {"master2.mdb", "daily.mdb"})
    fixture.Exec(file, "vacuum into '" + std::string(file) + ".bak'");
  ASSERT_EQ(RunCommandLine(fixture, kRun).exitCode, 0);
  for (const char* file : {"master2.mdb", "daily.mdb"}) {
    // These belong to the files after the run. Left beside the restored ones, they could be read
    // as part of them and bring the run's values back.
    fs::remove(fixture.Dir() / (std::string(file) + "-wal"));
    fs::remove(fixture.Dir() / (std::string(file) + "-shm"));
    fs::rename(fixture.Dir() / (std::string(file) + ".bak"), fixture.Dir() / file);
  }
  const Result undo = RunCommandLine(fixture, "--undo");
  EXPECT_EQ(undo.exitCode, 1) << undo.err;
  // The entries hold 999 again, the value the run found, not the 150 it wrote. The undo has
  // nothing to take back and says so instead of counting it as done.
  EXPECT_NE(
      undo.err.find(
          "The billing files hold the values from before run 1: of 30 ledger rows it wrote, 30 hold what "
          "it found there"),
      std::string::npos)
      << undo.err;
  EXPECT_EQ(fixture.Dump("master2.mdb"), master);
  EXPECT_EQ(fixture.Dump("daily.mdb"), daily);
}

// A large run is dated back past the retention, and a small one after it must drop it from the
// journal and give the space back. The history and undo then see the second run only, until it is
// dropped by hand.
TEST(Journal, DropsRunsPastTheSettingsRetentionAfterARunAndShrinks) {
  LedgerFixture fixture;
  // Many members make the first run's records the bulk of the journal, so that dropping them shows
  // in the file's size.
  AddStaleMembers(fixture, 400);
  ASSERT_EQ(RunCommandLine(fixture, kRun).exitCode, 0);
  // That run is made two years old; the next one finds nothing to change.
  fixture.Exec("quellat-journal.db", "update quellat_runs set started = '2000-01-01 10:00:00'");
  Write(fixture.Dir() / "quellat.ini", "[journal]\nkeep_days=30\n");
  chmod((fixture.Dir() / "quellat.ini").c_str(), 0644);
  const auto before = fs::file_size(fixture.Dir() / "quellat-journal.db");
  const Result again = RunCommandLine(fixture, kRun);
  ASSERT_EQ(again.exitCode, 0) << again.err;
  // The file must fall below two thirds of its old size: from 300 KB, say, to less than 200 KB.
  // Deleting rows alone leaves a SQLite file as large as it was.
  EXPECT_LT(fs::file_size(fixture.Dir() / "quellat-journal.db") * 3, before * 2);  // compacted
  const Result history = RunCommandLine(fixture, "--history");
  EXPECT_EQ(history.out.find("2000-01-01"), std::string::npos) << history.out;
  EXPECT_NE(history.out.find("The journal keeps runs for 30 days (quellat.ini, [journal] keep_days): undo "
                             "reaches back to run 2, started "),
            std::string::npos)
      << history.out;
  // Run 2 changed nothing and run 1 is gone, so there is nothing left to take back.
  const Result nothing = RunCommandLine(fixture, "--undo");
  EXPECT_EQ(nothing.exitCode, 1) << nothing.err;

  // By hand, to a date.
  const Result forget = RunCommandLine(fixture, "--forget-runs-before 2999-01-01");
  EXPECT_EQ(forget.exitCode, 0) << forget.err;
  // The 1 is run 2: the refused undo before it left no record. After this the journal file is
  // still there but empty, so the history gives a shorter message than for a folder without one.
  EXPECT_EQ(forget.out, "1 run that started before 29990101 dropped from the journal.\n");
  EXPECT_EQ(RunCommandLine(fixture, "--history").out, "No runs in the journal.\n");
}

// A server whose processes stop answering (stopped, as a hung server is): the run gives up
// after the timeout quellat.ini sets, after its last whole batch, naming the server; once
// the server answers again a run finishes it.
TEST(Server, ThatStopsAnsweringEndsTheRunAfterItsLastWholeBatch) {
  const StoreCase server{"PostgresExact", StoreKind::PostgresOdbc, "numeric(19,4)"};
  if (const auto missing = MissingFor(server.kind)) GTEST_SKIP() << *missing;
  if (geteuid() != 0) GTEST_SKIP() << "stopping the server's processes needs root";
  BillingTables tables(server);
  // Large enough that the run is still at work when 200 lines have been read and its server
  // processes are stopped.
  constexpr int kMembers = 3000;
  const std::string members = " from generate_series(1, " + std::to_string(kMembers) + ") g";
  tables.Exec(ledger::BillingFile::Master,
              "insert into ar select g, g, 'm', 11, 12, 13, 14, 15, 16, 17" + members);
  // The keys 3g, 3g + 1 and 3g + 2 never meet: member 1 gets 3, 4 and 5, member 2 gets 6, 7 and 8.
  // The amounts are the usual 100, 50 and a stale 999.
  for (const char* entry :
       {"3 * g, g, 20050400, 'BALFWD', 0, 1, 100", "3 * g + 1, g, 20050410, '1001', 4000, 1, 50",
        "3 * g + 2, g, 20050500, 'BALFWD', 0, 1, 999"})
    tables.Exec(ledger::BillingFile::Daily,
                std::string("insert into armonthly select ") + entry + ", 2, 3, 4, 5, 6, 7, null" + members);
  Write(fs::current_path() / "quellat.ini", "[server]\ntimeout=2\n");
  chmod("quellat.ini", 0644);
  // Handed over one by one and not as a shell line, so the semicolons in the connections need no
  // quotes.
  const std::vector<std::string> flags = {"--master-db", tables.MasterConnection(),
                                          "--daily-db",  tables.DailyConnection(),
                                          "--mode",      "all",
                                          "--start",     "20050400",
                                          "--cutoff",    "20050531"};
  std::vector<pid_t> stopped;
  int exitCode = 0;
  std::string err;
  const auto began = std::chrono::steady_clock::now();
  {
    ChildRun child(fs::current_path(), flags);
    // Waits until the run is well under way, so it is stopped in the middle of its work and not
    // while it connects.
    ASSERT_EQ(child.ReadLines(200).rfind("# 1\n", 0), 0u);
    // This connection is opened before the stop and leaves its own process out of the list;
    // otherwise the test would freeze the session it is reading from.
    auto look = ledger::odbc::Connection::Open(tables.DailyConnection(), "the test");
    ledger::odbc::Statement& backends = look->Prepared(
        "select pid from pg_stat_activity where datname = current_database() and pid <> pg_backend_pid()");
    backends.Execute("finding the run's server processes");
    while (backends.Fetch("finding the run's server processes"))
      stopped.push_back(static_cast<pid_t>(backends.Value(0, "a pid").integer()));
    ASSERT_FALSE(stopped.empty());
    // A stopped process keeps its connection open and just stays silent. Killing it would close
    // the connection, and the run would see an error at once without needing the timeout.
    for (const pid_t pid : stopped) kill(pid, SIGSTOP);
    child.ReadRest();
    exitCode = child.Wait();
    err = child.Err();
  }
  const auto taken = std::chrono::steady_clock::now() - began;
  // They are set going again before anything is checked, so a failed check cannot leave the
  // server's processes stopped for the tests that follow.
  for (const pid_t pid : stopped) kill(pid, SIGCONT);
  EXPECT_EQ(exitCode, 3) << err;
  EXPECT_NE(err.find("the server did not answer within 2 s (quellat.ini, [server] timeout)"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("Server=127.0.0.1"), std::string::npos) << err;
  EXPECT_NE(err.find("The run has stopped. "), std::string::npos) << err;
  // Well above the 2 seconds, as the run may meet the timeout more than once while it ends, but
  // low enough to catch one that hangs.
  EXPECT_LT(taken, std::chrono::seconds(30));
  // The server answers again: the interrupted batch is mended and the run finished.
  const Result again = RunThrough(fs::current_path(), "",
                                  "--master-db '" + tables.MasterConnection() + "' --daily-db '" +
                                      tables.DailyConnection() + "' " + kRun);
  EXPECT_EQ(again.exitCode, 0) << again.err;
  // The first member was stored before the stop and the last is reached only by the second run, so
  // both halves are looked at. Each has 100 + 50 = 150.
  for (const double account : {1.0, static_cast<double>(kMembers)})
    EXPECT_NE(tables.Picture(account).find("20050500 BALFWD 150* || ar 150 0 150 0 0 0 0"), std::string::npos)
        << tables.Picture(account);
}

// Runs each TEST_P of the class twice and names the variants Wal and Rollback; without names they
// would show up as 0 and 1.
INSTANTIATE_TEST_SUITE_P(JournalModes, ForeignJournal, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Wal" : "Rollback"; });

}  // namespace quellat::testing
