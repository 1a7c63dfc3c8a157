// Runs as the journal keeps them: undo, mending after a kill at any moment, rows another
// program replaces or renumbers during a run, and other programs writing beside a run.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "ledger/Journal.h"
#include "ledger/LedgerStore.h"
#include "ledger/sqlite/JournalFile.h"
#include "ledger/sqlite/SqliteStore.h"
#include "recalc/JournalMending.h"
#include "recalc/RunRecalculation.h"
#include "recalc/UndoRun.h"
#include "tests/support/JournalSamples.h"
#include "tests/support/LedgerFixture.h"
#include "tests/support/ScriptedOperator.h"
#include "ui/dialogue/StartupMending.h"

namespace quellat::recalc {
namespace {

namespace fs = std::filesystem;
using testing::LedgerFixture;
using testing::OperatorCall;
using testing::Schema;
using testing::ScriptedOperator;

constexpr std::int32_t kStartDate = 20050400;
constexpr double kCutoffDate = 20050632;

// An opening balance, a sale with cents, a payment and two stale balances forward: a run
// rewrites both and resets all seven balances.
void AddLedger(LedgerFixture& fixture, double account) {
  fixture.AddMember(account);
  fixture.AddEntries({{account, 20050400, "BALFWD", 0, "100"},
                      {account, 20050410, "1001", 4000, "50.25"},
                      {account, 20050500, "BALFWD", 0, "999"},
                      {account, 20050510, "1002", 4000, "-30"},
                      {account, 20050600, "BALFWD", 0, "999"}});
}

const char* const kUntouched =
    "20050400 BALFWD 100 | 20050410 1001 50.25 | 20050500 BALFWD 999 | 20050510 1002 -30 | "
    "20050600 BALFWD 999 || ar 11 12 13 14 15 16 17";
const char* const kRecalculated =
    "20050400 BALFWD 100 | 20050410 1001 50.25 | 20050500 BALFWD 150.25* | 20050510 1002 -30 | "
    "20050600 BALFWD 120.25* || ar 120.25 0 120.25 0 0 0 0";

RunParameters AllAccounts() { return {RunMode::AllAccounts, kStartDate, kCutoffDate, 0}; }
RunParameters SingleAccount(double account) {
  return {RunMode::SingleAccount, kStartDate, kCutoffDate, account};
}

RunOptions Paced(std::size_t maxRows) {
  RunOptions options;
  options.openBackend = testing::FilesBackend();
  options.pacing = {maxRows, std::chrono::hours(1)};
  return options;
}

// Batches of one member each: every member has three rows to write.
RunOptions OneMemberABatch() { return Paced(1); }

RunReport RunWith(const RunParameters& parameters, ScriptedOperator& op, RunOptions options = {}) {
  if (!options.openBackend) options.openBackend = testing::FilesBackend();
  WindowState state;
  GoLocals locals;
  return RunRecalculation(parameters, state, locals, op, options);
}

UndoResult Undo(std::optional<std::int64_t> run) {
  std::unique_ptr<ledger::LedgerStore> store = ledger::OpenSqliteStore();
  std::unique_ptr<ledger::Journal> journal = ledger::OpenJournalFile();
  UndoResult result = UndoRun(*store, *journal, run);
  store->Close();
  return result;
}

struct Files {
  std::string master;
  std::string daily;
};

Files DumpBoth(const LedgerFixture& fixture) {
  return {fixture.Dump("master2.mdb"), fixture.Dump("daily.mdb")};
}

// The billing files of the folder `dir` below the fixture's, as Dump shows them.
Files DumpBothIn(const LedgerFixture& fixture, const fs::path& dir) {
  fs::current_path(fixture.Dir() / dir);
  Files files = DumpBoth(fixture);
  fs::current_path(fixture.Dir());
  return files;
}

void ExpectFiles(const Files& seen, const Files& expected, const std::string& what) {
  EXPECT_EQ(seen.master, expected.master) << what << ": master2.mdb";
  EXPECT_EQ(seen.daily, expected.daily) << what << ": daily.mdb";
}

std::string Slurp(const fs::path& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

struct CommandResult {
  int exitCode;
  std::string out;
};

// quellat-recalc in the folder `dir`, as a user runs it.
CommandResult RunCommandLine(const fs::path& dir, const std::string& flags) {
  const fs::path out = dir / "out.txt";
  const std::string command = std::string(QUELLAT_RECALC) + " -C " + dir.string() + " " + flags + " >" +
                              out.string() + " 2>/dev/null </dev/null";
  const int status = std::system(command.c_str());
  CommandResult result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out)};
  fs::remove(out);
  return result;
}

// Another program's connections to both files: each write is its own transaction, taken
// at once, waiting for a lock held elsewhere at most `busyMs`.
class OtherProgram {
 public:
  explicit OtherProgram(int busyMs) {
    for (sqlite3** db : {&master_, &daily_}) {
      sqlite3_open(db == &master_ ? "master2.mdb" : "daily.mdb", db);
      sqlite3_busy_timeout(*db, busyMs);
    }
  }
  ~OtherProgram() {
    sqlite3_close(master_);
    sqlite3_close(daily_);
  }

  // Writes `sql`; on failure, what failed with SQLite's message, else empty.
  std::string Write(std::string_view file, const std::string& sql) {
    sqlite3* db = file == "master2.mdb" ? master_ : daily_;
    for (const std::string& step : {std::string("begin immediate"), sql, std::string("commit")}) {
      if (sqlite3_exec(db, step.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        const std::string failure = std::string(file) + " " + step + ": " + sqlite3_errmsg(db);
        sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
        return failure;
      }
    }
    return {};
  }

 private:
  sqlite3* master_ = nullptr;
  sqlite3* daily_ = nullptr;
};

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// ---------------------------------------------------------------------------------------
// Undo

TEST(Undo, RestoresEveryFieldAndItsStoredTypeOnEverySchema) {
  for (const char* amount : {"REAL", "NUMERIC", "CURRENCY", "INTEGER", "TEXT", ""}) {
    for (bool primaryKey : {true, false}) {
      for (bool wal : {true, false}) {
        Schema schema;
        schema.amount = amount;
        schema.primaryKey = primaryKey;
        schema.wal = wal;
        const std::string name = std::string("amount '") + amount + "'" +
                                 (primaryKey ? ", primary key" : "") + (wal ? ", WAL" : ", rollback");
        LedgerFixture fixture(schema);
        for (double account : {1.0, 2.5, 3.0}) AddLedger(fixture, account);
        const Files before = DumpBoth(fixture);

        ScriptedOperator op;
        const RunReport report = RunWith(AllAccounts(), op, OneMemberABatch());
        ASSERT_EQ(report.membersStored, 3) << name;
        const Files after = DumpBoth(fixture);
        ASSERT_NE(after.master, before.master) << name;
        ASSERT_NE(after.daily, before.daily) << name;

        const UndoResult undo = Undo(std::nullopt);
        EXPECT_EQ(undo.run, report.run) << name;
        EXPECT_EQ(undo.rowsRestored, 9) << name;
        EXPECT_EQ(undo.leftAlone, std::vector<std::string>{}) << name;
        ExpectFiles(DumpBoth(fixture), before, name);
      }
    }
  }
}

TEST(Undo, TakesBackASingleAccountRunAndIsItselfTakenBack) {
  LedgerFixture fixture;
  AddLedger(fixture, 1);
  AddLedger(fixture, 2);
  const Files before = DumpBoth(fixture);
  ScriptedOperator op;
  const RunReport report = RunWith(SingleAccount(2), op);
  ASSERT_EQ(fixture.Picture(2), kRecalculated);
  ASSERT_EQ(fixture.Picture(1), kUntouched);
  const Files afterRun = DumpBoth(fixture);

  const UndoResult undo = Undo(std::nullopt);
  EXPECT_EQ(undo.run, report.run);
  EXPECT_EQ(undo.rowsRestored, 3);
  ExpectFiles(DumpBoth(fixture), before, "after the undo");

  const UndoResult again = Undo(undo.undoRun);
  EXPECT_EQ(again.run, undo.undoRun);
  EXPECT_TRUE(again.leftAlone.empty());
  ExpectFiles(DumpBoth(fixture), afterRun, "after the undo of the undo");

  // The undo of the undo did the run again: the run is in force and may be undone once more.
  const std::unique_ptr<ledger::Journal> journal = ledger::OpenJournalFile();
  EXPECT_EQ(journal->Run(report.run)->undoneBy, std::nullopt);
  EXPECT_EQ(journal->Run(undo.undoRun)->undoes, report.run);
  EXPECT_EQ(journal->Run(undo.undoRun)->undoneBy, again.undoRun);
}

TEST(Undo, WithoutARunNumberTakesBackTheLastOneUndoOrNotSoThatItRedoes) {
  LedgerFixture fixture;
  for (double account : {1.0, 2.0}) AddLedger(fixture, account);
  const Files before = DumpBoth(fixture);
  ScriptedOperator op;
  const RunReport report = RunWith(AllAccounts(), op);
  const Files after = DumpBoth(fixture);
  struct Step {
    std::int64_t takesBack;
    const Files& leaves;
  };
  // run 1; undo 2 takes back 1; 3 takes back 2 (a redo); 4 takes back 3; 5 takes back 4.
  const Step steps[] = {{report.run, before}, {2, after}, {3, before}, {4, after}};
  for (const Step& step : steps) {
    const UndoResult undo = Undo(std::nullopt);
    EXPECT_EQ(undo.run, step.takesBack);
    EXPECT_TRUE(undo.leftAlone.empty()) << undo.leftAlone.front();
    ExpectFiles(DumpBoth(fixture), step.leaves, "after undo " + std::to_string(undo.undoRun));
  }
}

TEST(Undo, GivesABlobBackAsABlob) {
  LedgerFixture fixture;
  AddLedger(fixture, 1);
  fixture.Exec("master2.mdb", "update ar set bal3160 = x'00ff31', bal121 = cast('12' as blob)");
  fixture.Exec("daily.mdb", "update armonthly set archittax = x'0102' where architnum = 'BALFWD'");
  const Files before = DumpBoth(fixture);
  ASSERT_NE(before.master.find("blob:"), std::string::npos);
  ScriptedOperator op;
  RunWith(AllAccounts(), op);
  ASSERT_EQ(DumpBoth(fixture).master.find("blob:"), std::string::npos);
  const UndoResult undo = Undo(std::nullopt);
  EXPECT_TRUE(undo.leftAlone.empty());
  ExpectFiles(DumpBoth(fixture), before, "after the undo");
}

TEST(Undo, StoppedAfterABatchFinishesWhenTakenBackAgainWithoutAFieldInConflict) {
  LedgerFixture fixture;
  for (double account : {1.0, 2.5, 3.0}) AddLedger(fixture, account);
  const Files before = DumpBoth(fixture);
  ScriptedOperator op;
  const RunReport report = RunWith(AllAccounts(), op, OneMemberABatch());
  const Files after = DumpBoth(fixture);
  int asked = 0;
  UndoResult stopped;
  {
    std::unique_ptr<ledger::LedgerStore> store = ledger::OpenSqliteStore();
    std::unique_ptr<ledger::Journal> journal = ledger::OpenJournalFile();
    stopped = UndoRun(*store, *journal, std::nullopt, [&] { return ++asked > 1; });
    store->Close();
  }
  EXPECT_TRUE(stopped.stopped);
  EXPECT_EQ(stopped.rowsRestored, 3);  // one member's three rows
  const Files between = DumpBoth(fixture);
  EXPECT_NE(between.master, before.master);
  EXPECT_NE(between.master, after.master);
  {
    const auto journal = ledger::OpenJournalFile();
    EXPECT_EQ(journal->Run(report.run)->undoneBy, std::nullopt);
    EXPECT_EQ(journal->Run(stopped.undoRun)->outcome, "stopped");
  }
  // The obvious command finishes it: the run, not the stopped undo, and nothing "changed".
  const UndoResult rest = Undo(std::nullopt);
  EXPECT_EQ(rest.run, report.run);
  EXPECT_FALSE(rest.stopped);
  EXPECT_EQ(rest.rowsRestored, 6);
  EXPECT_EQ(rest.leftAlone, std::vector<std::string>{});
  ExpectFiles(DumpBoth(fixture), before, "after the undo finished");
}

// Another program changes one rewritten balance forward entry and one balance after the
// run; with "'999'" and "11" the same statements put back what the fixture stored.
void ChangeLater(const LedgerFixture& fixture, const std::string& total, const std::string& balfwd) {
  fixture.Exec("daily.mdb", "update armonthly set archittotal = " + total +
                                " where armemberacctnum = 2 and architdate = 20050600");
  fixture.Exec("master2.mdb", "update ar set balfwd = " + balfwd + " where acctnumber = 3");
}

TEST(Undo, KeepsFieldsAnotherProgramChangedSinceAndListsThem) {
  struct Case {
    const char* name;
    std::function<std::vector<std::string>(const LedgerFixture&)> undo;  // gives the fields left
  } cases[] = {
      {"UndoRun", [](const LedgerFixture&) { return Undo(std::nullopt).leftAlone; }},
      {"quellat-recalc --undo",
       [](const LedgerFixture& fixture) {
         const CommandResult result = RunCommandLine(fixture.Dir(), "--undo");
         EXPECT_EQ(result.exitCode, 4) << result.out;
         EXPECT_NE(result.out.find("2 fields were changed by another program since the run and "
                                   "are left as they are:\n"),
                   std::string::npos)
             << result.out;
         std::vector<std::string> lines;
         std::istringstream text(result.out);
         for (std::string line; std::getline(text, line);)
           if (line.rfind("  ", 0) == 0) lines.push_back(line.substr(2));
         return lines;
       }},
  };
  for (const Case& c : cases) {
    LedgerFixture fixture;
    for (double account : {1.0, 2.0, 3.0}) AddLedger(fixture, account);
    const Files before = DumpBoth(fixture);
    ChangeLater(fixture, "777", "555");
    const Files expected = DumpBoth(fixture);
    ChangeLater(fixture, "'999'", "11");
    ExpectFiles(DumpBoth(fixture), before, "the fixture put back");

    ScriptedOperator op;
    RunWith(AllAccounts(), op, OneMemberABatch());
    ChangeLater(fixture, "777", "555");
    EXPECT_EQ(Sorted(c.undo(fixture)),
              (std::vector<std::string>{
                  "daily.mdb armonthly 2 20050600 BALFWD: archittotal holds 777, the run wrote 120.25",
                  "master2.mdb ar 3: balfwd holds 555, the run wrote 120.25"}))
        << c.name;
    ExpectFiles(DumpBoth(fixture), expected, c.name);
  }
}

// Another program edits member 2's balances before every comparison of an undo: its
// take-back is tried again in the next batches, in order with its other batches, and then
// left alone and named, while the others are taken back.
TEST(Undo, AMemberThatKeepsChangingIsLeftAloneAndNamed) {
  LedgerFixture fixture;
  for (double account : {1.0, 2.0, 3.0}) AddLedger(fixture, account);
  const Files before = DumpBoth(fixture);
  ScriptedOperator op;
  RunWith(AllAccounts(), op, OneMemberABatch());
  OtherProgram other(50);
  std::vector<std::string> failures;
  UndoResult undo;
  {
    std::unique_ptr<ledger::LedgerStore> store = ledger::OpenSqliteStore();
    std::unique_ptr<ledger::Journal> journal = ledger::OpenJournalFile();
    undo = UndoRun(*store, *journal, std::nullopt, {}, {}, [&](WriteStep step, std::int64_t) {
      if (step != WriteStep::Journaled) return;
      const std::string failure =
          other.Write("master2.mdb", "update ar set bal121 = bal121 + 1 where acctnumber = 2");
      if (!failure.empty()) failures.push_back(failure);
    });
    store->Close();
  }
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_EQ(undo.leftAlone,
            (std::vector<std::string>{
                "master2.mdb ar 2: bal121 holds 5, the run wrote 0",
                "# 2: changed by another program during the undo; its rows are left as they are"}));
  for (double account : {1.0, 3.0}) EXPECT_EQ(fixture.Picture(account), kUntouched) << account;
  EXPECT_EQ(fixture.Seen("master2.mdb", "select balfwd from ar where acctnumber = 2"), "real:120.25");
  const Files after = DumpBoth(fixture);
  EXPECT_NE(after.master, before.master);
}

// Another program edits the balances of a member already read, before its batch is
// written: the run works the member out again, so that the undo gives back the edit.
TEST(Undo, RestoresWhatAnotherProgramWroteBeforeTheRunWrote) {
  struct Case {
    const char* file;
    const char* edit;
    const char* picture;  // member 1 after the undo
  } cases[] = {
      {"master2.mdb", "update ar set bal121 = 77 where acctnumber = 1",
       "20050400 BALFWD 100 | 20050410 1001 50.25 | 20050500 BALFWD 999 | 20050510 1002 -30 | "
       "20050600 BALFWD 999 || ar 11 12 13 14 15 16 77"},
      {"daily.mdb",
       "update armonthly set archittotal = 888 where armemberacctnum = 1 and architdate = 20050600",
       "20050400 BALFWD 100 | 20050410 1001 50.25 | 20050500 BALFWD 999 | 20050510 1002 -30 | "
       "20050600 BALFWD 888* || ar 11 12 13 14 15 16 17"},
  };
  for (const Case& c : cases) {
    LedgerFixture fixture;
    AddLedger(fixture, 1);
    AddLedger(fixture, 2);
    OtherProgram other(50);
    std::string failure = "not edited";
    ScriptedOperator op;
    op.onYield = [&] {
      const auto statuses = op.Statuses();
      if (failure == "not edited" && !statuses.empty() && statuses.back() == "# 1")
        failure = other.Write(c.file, c.edit);
    };
    RunWith(AllAccounts(), op, Paced(6));  // both members in one batch
    ASSERT_EQ(failure, "") << c.file;
    ASSERT_EQ(fixture.Picture(1), kRecalculated) << c.file;
    EXPECT_TRUE(Undo(std::nullopt).leftAlone.empty()) << c.file;
    EXPECT_EQ(fixture.Picture(1), c.picture) << c.file;
    EXPECT_EQ(fixture.Picture(2), kUntouched) << c.file;
  }
}

// The journal held by another program past its wait just when a batch, stored on both
// files, is to be marked applied: the run fails, and what it says it stored is what it did.
TEST(FailedMark, TellsTrueFiguresOfWhatWasStored) {
  LedgerFixture fixture;
  for (double account : {1.0, 2.0, 3.0, 4.0}) AddLedger(fixture, account);
  RunOptions options = OneMemberABatch();
  std::thread holder;
  options.afterStep = [&](WriteStep step, std::int64_t batch) {
    if (step != WriteStep::MasterCommitted || batch != 2) return;
    std::promise<void> holding;
    holder = std::thread([&holding] {
      sqlite3* other = nullptr;
      sqlite3_open("quellat-journal.db", &other);
      sqlite3_exec(other, "begin immediate", nullptr, nullptr, nullptr);
      holding.set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(5500));  // past the journal's 5 s wait
      sqlite3_exec(other, "rollback", nullptr, nullptr, nullptr);
      sqlite3_close(other);
    });
    holding.get_future().wait();
  };
  ScriptedOperator op;
  try {
    RunWith(AllAccounts(), op, options);
    ADD_FAILURE() << "the mark did not fail";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.Error().Number(), 5) << failure.Error().Text();
    EXPECT_EQ(failure.MembersStored(), 2);
    // No stored member is named as untouched.
    EXPECT_TRUE(!failure.FirstUnstored() || *failure.FirstUnstored() == "3") << *failure.FirstUnstored();
  }
  holder.join();
  EXPECT_EQ(fixture.Picture(1), kRecalculated);
  EXPECT_EQ(fixture.Picture(2), kRecalculated);
  EXPECT_EQ(fixture.Picture(3), kUntouched);
  EXPECT_EQ(fixture.Picture(4), kUntouched);
  const auto run = ledger::OpenJournalFile()->Run(1);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->outcome, "failed");
  EXPECT_EQ(run->membersDone, 2);
}

// An undo killed between journaling a batch and marking it applied is mended like a run,
// and told as an undo to take up again; the undo then finishes the run's take-back.
TEST(Undo, InterruptedIsMendedWithTheAdviceToUndoAgain) {
  LedgerFixture fixture;
  for (double account : {1.0, 2.0}) AddLedger(fixture, account);
  const Files before = DumpBoth(fixture);
  ScriptedOperator op;
  const RunReport report = RunWith(AllAccounts(), op);
  {
    // The undo's first batch, journaled and half written: member 1's ledger row only.
    std::unique_ptr<ledger::LedgerStore> store = ledger::OpenSqliteStore();
    std::unique_ptr<ledger::Journal> journal = ledger::OpenJournalFile();
    ledger::RunRecord record = recalc::NewRunRecord("undo");
    record.undoes = report.run;
    const std::int64_t undo = journal->BeginRun(record);
    std::vector<ledger::JournaledChange> back;
    for (const ledger::JournaledChange& journaled : journal->AppliedChanges(report.run))
      if (journaled.member == 0)
        back.push_back({0, ledger::TakenBack(journaled.change, journaled.change.newValues)});
    journal->RecordBatch(undo, back);
    store->MarkReads();
    ledger::WriteScope write(*store);
    for (const ledger::JournaledChange& journaled : back) {
      if (journaled.change.file == ledger::BillingFile::Daily) {
        ASSERT_TRUE(store->Write(journaled.change));
      }
    }
    write.Commit();
    store->Close();
  }
  std::unique_ptr<ledger::LedgerStore> store = ledger::OpenSqliteStore();
  std::unique_ptr<ledger::Journal> journal = ledger::OpenJournalFile();
  const std::vector<MendedRun> mended = MendInterruptedRuns(*store, *journal);
  store->Close();
  ASSERT_EQ(mended.size(), 1u);
  EXPECT_EQ(mended[0].membersTakenBack, 1);
  const std::string text = MendedRunsText(mended);
  EXPECT_EQ(text.rfind("Undo 2 (started ", 0), 0u) << text;
  EXPECT_NE(text.find("Every member is whole. Undo run 1 again to finish taking it back."), std::string::npos)
      << text;
  EXPECT_EQ(text.find("Run again to finish the recalculation"), std::string::npos) << text;
  EXPECT_EQ(journal->Run(2)->outcome, "interrupted");
  const UndoResult finished = Undo(std::nullopt);
  EXPECT_EQ(finished.run, report.run);
  EXPECT_EQ(finished.leftAlone, std::vector<std::string>{});
  ExpectFiles(DumpBoth(fixture), before, "after the undo taken up again");
}

// The journal removed, or another file put in its place, while a run goes on: the run
// stops at its next batch rather than journal into a file nobody will find.
TEST(JournalFile, RemovedOrReplacedDuringARunStopsIt) {
  for (const bool replaced : {false, true}) {
    LedgerFixture fixture;
    for (double account : {1.0, 2.0, 3.0}) AddLedger(fixture, account);
    RunOptions options = OneMemberABatch();
    options.afterStep = [replaced](WriteStep step, std::int64_t batch) {
      if (step != WriteStep::MasterCommitted || batch != 1) return;
      if (replaced) {
        fs::copy_file("quellat-journal.db", "elsewhere.db");
        fs::rename("elsewhere.db", "quellat-journal.db");
      } else {
        fs::remove("quellat-journal.db");
      }
    };
    ScriptedOperator op;
    try {
      RunWith(AllAccounts(), op, options);
      ADD_FAILURE() << "the run went on into a journal " << (replaced ? "replaced" : "removed");
    } catch (const RunFailure& failure) {
      EXPECT_EQ(failure.Error().Number(), 14);
      EXPECT_NE(failure.Error().Text().find("\"quellat-journal.db\" was removed or replaced since Quellat "
                                            "opened it"),
                std::string::npos)
          << failure.Error().Text();
      EXPECT_EQ(failure.MembersStored(), 1);
      EXPECT_EQ(failure.FirstUnstored(), "2");
    }
    EXPECT_EQ(fixture.Picture(1), kRecalculated);
    EXPECT_EQ(fixture.Picture(2), kUntouched);
  }
}

TEST(Undo, RefusesWhatCannotBeUndone) {
  struct Case {
    const char* name;
    bool run;        // a recalculation first
    bool undoFirst;  // then its undo
    bool redoFirst;  // then the undo's undo
    std::optional<std::int64_t> target;
    const char* refusal;
  } cases[] = {
      {"empty journal", false, false, false, std::nullopt, "There is no run to undo in the journal."},
      {"unknown run", true, false, false, 7, "There is no run 7 in the journal."},
      {"already undone", true, true, false, 1, "Run 1 was already undone by run 2."},
      {"an undo already undone", true, true, true, 2, "Run 2 was already undone by run 3."},
  };
  for (const Case& c : cases) {
    LedgerFixture fixture;
    AddLedger(fixture, 1);
    if (c.run) {
      ScriptedOperator op;
      RunWith(AllAccounts(), op);
    }
    if (c.undoFirst) Undo(std::nullopt);
    if (c.redoFirst) Undo(std::nullopt);
    const Files before = DumpBoth(fixture);
    const std::size_t runs = ledger::OpenJournalFile()->Runs().size();
    try {
      Undo(c.target);
      ADD_FAILURE() << c.name << ": not refused";
    } catch (const UndoRefused& refused) {
      EXPECT_STREQ(refused.what(), c.refusal) << c.name;
    }
    ExpectFiles(DumpBoth(fixture), before, c.name);
    EXPECT_EQ(ledger::OpenJournalFile()->Runs().size(), runs) << c.name;
  }
}

// ---------------------------------------------------------------------------------------
// A kill at any moment

constexpr int kKillMembers = 5;

void AddKillLedgers(LedgerFixture& fixture) {
  for (int account = 1; account <= kKillMembers; ++account) AddLedger(fixture, account);
}

// Runs all accounts, batched as `pacing` says, in a child process that ends at once, as a
// kill would, right after `step` of batch `batch`. Fails unless the child got there.
void RunAndDieAt(WriteStep step, std::int64_t batch, const RunOptions& pacing) {
  const int exitCode = testing::ExitCodeOfChild([&] {
    ScriptedOperator op;
    RunOptions options = pacing;
    options.afterStep = [&](WriteStep at, std::int64_t number) {
      if (at == step && number == batch) _exit(0);
    };
    RunWith(AllAccounts(), op, options);
  });
  ASSERT_EQ(exitCode, 0) << "1: the run ended first; 2: it failed";
}

const char* StepName(WriteStep step) {
  switch (step) {
    case WriteStep::Journaled: return "journaled";
    case WriteStep::Compared: return "compared";
    case WriteStep::DailyCommitted: return "daily committed";
    case WriteStep::MasterCommitted: return "master committed";
    case WriteStep::Marked: return "marked";
  }
  return "?";
}

TEST(Mending, AKillAtAnyStepLeavesEveryMemberWholeAndARunAgainFinishesIt) {
  for (bool wal : {true, false}) {
    Schema schema;
    schema.wal = wal;
    Files clean;
    {
      LedgerFixture fixture(schema);
      AddKillLedgers(fixture);
      ScriptedOperator op;
      RunWith(AllAccounts(), op);
      for (int account = 1; account <= kKillMembers; ++account)
        ASSERT_EQ(fixture.Picture(account), kRecalculated);
      clean = DumpBoth(fixture);
    }
    for (WriteStep step : {WriteStep::Journaled, WriteStep::Compared, WriteStep::DailyCommitted,
                           WriteStep::MasterCommitted, WriteStep::Marked}) {
      for (std::int64_t batch : {1, 3, kKillMembers}) {
        const std::string name =
            std::string(wal ? "WAL, " : "rollback, ") + StepName(step) + " in batch " + std::to_string(batch);
        LedgerFixture fixture(schema);
        AddKillLedgers(fixture);
        RunAndDieAt(step, batch, OneMemberABatch());
        if (::testing::Test::HasFatalFailure()) return;

        ScriptedOperator op;
        WindowState state;
        ui::MendInterruptedRunsAtStartup(state, op);
        // A batch's mark goes with the next batch's record, the last one's with the run's
        // end: only then is nothing pending. Else one message.
        const bool pending = step != WriteStep::Marked || batch != kKillMembers;
        EXPECT_EQ(op.Of(OperatorCall::Kind::Message).size(), pending ? 1u : 0u) << name;

        // Each batch holds one member: those before the killed one are stored, and the
        // killed one is stored only once both files had committed.
        const bool killedOneStored = step == WriteStep::MasterCommitted || step == WriteStep::Marked;
        const int stored = static_cast<int>(batch) - 1 + (killedOneStored ? 1 : 0);
        for (int account = 1; account <= kKillMembers; ++account)
          EXPECT_EQ(fixture.Picture(account), account <= stored ? kRecalculated : kUntouched)
              << name << ", member " << account;

        ScriptedOperator again;
        RunWith(AllAccounts(), again);
        ExpectFiles(DumpBoth(fixture), clean, name);
      }
    }
  }
}

// A larger demo set, its run killed by the system at a few moments: the next run mends
// whatever the kill left and then equals a run that was never killed.
TEST(Mending, AKilledCommandLineRunIsMendedAndFinishedByTheNextRun) {
  LedgerFixture fixture;  // the folder; the demo sets lie in folders below it
  const std::string run = "--mode all --start 20160100 --cutoff 20160331";
  auto makeDemo = [&](const std::string& dir) {
    const std::string command = std::string(QUELLAT_DEMO) + " " + (fixture.Dir() / dir).string() +
                                " --members 2000 --months 3 --seed 7 >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
  };
  makeDemo("clean");
  ASSERT_EQ(RunCommandLine(fixture.Dir() / "clean", run).exitCode, 0);
  const Files clean = DumpBothIn(fixture, "clean");

  for (int delayMs : {3, 15, 40, 80}) {
    const std::string dir = "killed-" + std::to_string(delayMs);
    makeDemo(dir);
    const std::string folder = (fixture.Dir() / dir).string();
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
      execl(QUELLAT_RECALC, QUELLAT_RECALC, "-C", folder.c_str(), "--mode", "all", "--start", "20160100",
            "--cutoff", "20160331", static_cast<char*>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << dir;
    // Killed between batches or within one, the run is over: the history says so at once.
    const CommandResult afterKill = RunCommandLine(fixture.Dir() / dir, "--history");
    EXPECT_EQ(afterKill.out.find(" running "), std::string::npos) << dir << "\n" << afterKill.out;

    ASSERT_EQ(RunCommandLine(fixture.Dir() / dir, run).exitCode, 0) << dir;
    ExpectFiles(DumpBothIn(fixture, dir), clean, dir);
    const CommandResult history = RunCommandLine(fixture.Dir() / dir, "--history");
    EXPECT_EQ(history.out.find(" running "), std::string::npos) << dir << "\n" << history.out;
  }
}

// A kill between the two files' commits of a batch of two members: one that had rows on
// both files is taken back, one whose balances already stood is kept.
TEST(Mending, AtStartUpSaysARunWasInterruptedAndWhatWasKept) {
  LedgerFixture fixture;
  AddLedger(fixture, 1);
  AddLedger(fixture, 2);
  fixture.Exec("master2.mdb",
               "update ar set balfwd = 120.25, balcurrent = 0, bal130 = 120.25, "
               "bal3160 = 0, bal6190 = 0, bal91120 = 0, bal121 = 0 where acctnumber = 2");
  RunAndDieAt(WriteStep::DailyCommitted, 1, Paced(2000));
  if (HasFatalFailure()) return;

  ScriptedOperator op;
  WindowState state;
  ui::MendInterruptedRunsAtStartup(state, op);
  const std::unique_ptr<ledger::Journal> journal = ledger::OpenJournalFile();
  const std::optional<ledger::RunRecord> record = journal->Run(1);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->outcome, "interrupted");
  ASSERT_EQ(op.Of(OperatorCall::Kind::Message).size(), 1u);
  const OperatorCall message = op.Of(OperatorCall::Kind::Message).front();
  EXPECT_EQ(message.text, "Run 1 (started " + record->started +
                              ") was interrupted.\n"
                              "1 members of its last write were stored whole and are kept;\n"
                              "1 stored on one file only are back at their old values.\n"
                              "Every member is whole. Run again to finish the recalculation.");
  EXPECT_EQ(message.style, style::kInformation);
  EXPECT_EQ(fixture.Picture(1), kUntouched);
  EXPECT_EQ(fixture.Picture(2), kRecalculated);

  const CommandResult history = RunCommandLine(fixture.Dir(), "--history");
  EXPECT_EQ(history.exitCode, 0);
  std::istringstream lines(history.out);
  std::string header, line;
  std::getline(lines, header);
  std::getline(lines, line);
  EXPECT_EQ(line.rfind("  1  " + record->started, 0), 0u) << history.out;
  EXPECT_NE(line.find(" all accounts "), std::string::npos) << history.out;
  EXPECT_TRUE(line.ends_with(" interrupted")) << history.out;
}

// ---------------------------------------------------------------------------------------
// Rows another program changes during the run

TEST(ChangedDuringRun, AReplacedRenumberedOrNumberlessMemberIsLeftUntouchedAndNamed) {
  struct Change {
    const char* name;
    std::function<void(LedgerFixture&)> apply;  // on member 4, the last row of ar
  };
  const Change changes[] = {
      {"replaced",
       [](LedgerFixture& fixture) {
         fixture.Exec("master2.mdb", "delete from ar where acctnumber = 4");
         AddLedger(fixture, 9);  // takes the freed rowid
       }},
      {"renumbered",
       [](LedgerFixture& fixture) {
         fixture.Exec("master2.mdb", "update ar set acctnumber = 40 where acctnumber = 4");
       }},
      {"numberless",
       [](LedgerFixture& fixture) {
         fixture.Exec("master2.mdb", "update ar set acctnumber = null where acctnumber = 4");
       }},
  };
  // While the members are read, or once the whole run's one batch is journaled and
  // member 4 was worked out from the row as it was.
  for (bool atTheWrite : {false, true}) {
    for (const Change& change : changes) {
      const std::string name = std::string(change.name) + (atTheWrite ? " at the write" : " while reading");
      LedgerFixture fixture;
      for (double account : {1.0, 2.0, 3.0, 4.0}) AddLedger(fixture, account);
      bool changed = false;
      ScriptedOperator op;
      RunOptions options = Paced(2000);
      if (atTheWrite) {
        options.afterStep = [&](WriteStep step, std::int64_t) {
          if (step == WriteStep::Journaled && !changed) change.apply(fixture), changed = true;
        };
      } else {
        op.onYield = [&] {
          const auto statuses = op.Statuses();
          if (!changed && !statuses.empty() && statuses.back() == "# 2")
            change.apply(fixture), changed = true;
        };
      }
      const RunReport report = RunWith(AllAccounts(), op, options);
      ASSERT_TRUE(changed) << name;

      EXPECT_EQ(report.changedElsewhere, std::vector<std::string>{"4"}) << name;
      EXPECT_EQ(report.membersStored, 3) << name;
      for (double account : {1.0, 2.0, 3.0}) EXPECT_EQ(fixture.Picture(account), kRecalculated) << name;
      EXPECT_EQ(fixture.Seen("master2.mdb",
                             "select balfwd||' '||balcurrent||' '||bal130||' '||bal3160||' '||"
                             "bal6190||' '||bal91120||' '||bal121 from ar where rowid = 4"),
                "text:11 12 13 14 15 16 17")
          << name;
      EXPECT_EQ(fixture.Seen("daily.mdb",
                             "select group_concat(archittotal, ' ') from "
                             "(select archittotal from armonthly where "
                             "armemberacctnum = 4 order by rowid)"),
                "text:100 50.25 999 -30 999")
          << name;
      if (std::string(change.name) == "replaced") {
        EXPECT_EQ(fixture.Seen("master2.mdb", "select rowid from ar where acctnumber = 9"), "int:4");
        EXPECT_EQ(fixture.Picture(9), kUntouched) << name;
      }
      // Named in the run's notices, and the run is not finished: no message box.
      EXPECT_TRUE(op.Of(OperatorCall::Kind::Message).empty()) << name;
      EXPECT_EQ(RunNoticeText(report),
                "# 4: changed by another program during the run; run again to recalculate it.")
          << name;
      EXPECT_EQ(report.summary.membersLeft, 1) << name;
      EXPECT_TRUE(report.summary.LeftMembers()) << name;
    }
  }
}

// A hold whose time is up before its second member: each batch writes its first member
// and takes the others' plans, journaled again, into the next. Every member is stored
// once, whole; the journal holds each row once among the rows applied, and an undo takes
// all of it back. Beside another program that commits after both snapshots of the first
// batch are compared, the batches take their locks first, and then leave the members
// beyond the hold uncompared for the next batch.
TEST(HoldLimit, MembersBeyondItAreWrittenWithTheNextBatchAsPlanned) {
  // Rewrites a row of an account no member holds, as it already stands: a commit that
  // changes nothing the run reads.
  const std::string elsewhere =
      "insert or replace into armonthly (id, armemberacctnum, architdate, architnum, aracctnum, "
      "archittotal) values (900, 77, 20050410, '1001', 4000, 5)";
  for (const bool beside : {false, true}) {
    LedgerFixture fixture;
    for (double account : {1.0, 2.0, 3.0, 4.0}) AddLedger(fixture, account);
    fixture.Exec("daily.mdb", elsewhere);
    const Files before = DumpBoth(fixture);
    struct Order : ChangeListener {
      std::vector<std::string> accounts;
      void MemberSettled(const MemberChanges& member) override { accounts.push_back(member.account); }
    } order;
    RunOptions options = Paced(1000);
    options.pacing.holdLimit = std::chrono::milliseconds(0);
    options.listener = &order;
    OtherProgram other(50);
    std::vector<std::string> failures;
    int compared = 0;
    if (beside)
      options.afterStep = [&](WriteStep step, std::int64_t) {
        if (step != WriteStep::Compared || ++compared > 2) return;  // the first batch's two snapshots
        const std::string failure = other.Write("daily.mdb", elsewhere);
        if (!failure.empty()) failures.push_back(failure);
      };
    ScriptedOperator op;
    const RunReport report = RunWith(AllAccounts(), op, options);
    const char* name = beside ? "beside another program" : "alone";
    EXPECT_EQ(failures, std::vector<std::string>{}) << name;
    EXPECT_EQ(order.accounts, (std::vector<std::string>{"1", "2", "3", "4"})) << name;
    EXPECT_EQ(report.membersStored, 4) << name;
    EXPECT_TRUE(report.changedElsewhere.empty()) << name;
    for (double account : {1.0, 2.0, 3.0, 4.0})
      EXPECT_EQ(fixture.Picture(account), kRecalculated) << name << " " << account;
    {
      const auto journal = ledger::OpenJournalFile();
      EXPECT_EQ(journal->AppliedBatches(report.run).size(), 4u) << name;
      std::map<std::int64_t, int> rows;
      for (const ledger::JournaledChange& journaled : journal->AppliedChanges(report.run))
        ++rows[journaled.member];
      EXPECT_EQ(rows, (std::map<std::int64_t, int>{{0, 3}, {1, 3}, {2, 3}, {3, 3}})) << name;
      EXPECT_EQ(journal->Run(report.run)->membersDone, 4) << name;
      EXPECT_TRUE(journal->PendingBatches().empty()) << name;
    }
    const UndoResult undo = Undo(std::nullopt);
    EXPECT_EQ(undo.rowsRestored, 12) << name;
    ExpectFiles(DumpBoth(fixture), before, name);
  }
}

// Another program changes member 2 before every comparison of the run: member 2 is
// worked out again for later batches, then left for the end of the run while the others
// are stored, and named once its rounds there are spent.
TEST(ChangedDuringRun, AMemberThatKeepsChangingWaitsForTheEndOfTheRunThenIsNamed) {
  struct Order : ChangeListener {
    std::vector<std::string> accounts;
    void MemberSettled(const MemberChanges& member) override { accounts.push_back(member.account); }
  } order;
  LedgerFixture fixture;
  for (double account : {1.0, 2.0, 3.0, 4.0}) AddLedger(fixture, account);
  OtherProgram other(50);
  std::vector<std::string> failures;
  RunOptions options = Paced(3);  // a batch for each member
  options.listener = &order;
  options.afterStep = [&](WriteStep step, std::int64_t) {
    if (step != WriteStep::Journaled) return;
    const std::string failure = other.Write("daily.mdb",
                                            "update armonthly set archittotal = archittotal + 1 where "
                                            "armemberacctnum = 2 and architnum = '1001'");
    if (!failure.empty()) failures.push_back(failure);
  };
  ScriptedOperator op;
  const RunReport report = RunWith(AllAccounts(), op, options);
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_EQ(report.changedElsewhere, std::vector<std::string>{"2"});
  EXPECT_EQ(order.accounts, (std::vector<std::string>{"1", "3", "4", "2"}));
  for (double account : {1.0, 3.0, 4.0}) EXPECT_EQ(fixture.Picture(account), kRecalculated) << account;
  EXPECT_EQ(fixture.Seen("daily.mdb",
                         "select group_concat(archittotal, ' ') from (select archittotal from armonthly "
                         "where armemberacctnum = 2 and architnum = 'BALFWD' order by architdate)"),
            "text:100 999 999");
  EXPECT_EQ(fixture.Seen("master2.mdb", "select bal121 from ar where acctnumber = 2"), "int:17");
  EXPECT_TRUE(op.Of(OperatorCall::Kind::Message).empty());
  EXPECT_EQ(RunNoticeText(report),
            "# 2: changed by another program during the run; run again to recalculate it.");
}

TEST(ChangedDuringRun, AMemberNumberThatIsNoFiniteNumberIsSkippedWithAWarning) {
  LedgerFixture fixture;
  AddLedger(fixture, 1);
  fixture.Exec("master2.mdb",
               "insert into ar (acctnumber, balfwd, balcurrent, bal130, bal3160, "
               "bal6190, bal91120, bal121) values (9e999, 11, 12, 13, 14, 15, 16, 17), "
               "('abc', 11, 12, 13, 14, 15, 16, 17)");
  AddLedger(fixture, 2);
  const std::string oddRowsBefore = fixture.Seen(
      "master2.mdb", "select group_concat(balfwd||' '||bal121, ',') from ar where rowid in (2, 3)");
  ScriptedOperator op;
  const RunReport report = RunWith(AllAccounts(), op, OneMemberABatch());
  EXPECT_EQ(report.notANumber, (std::vector<std::string>{"inf", "abc"}));
  EXPECT_EQ(report.membersStored, 2);
  EXPECT_EQ(fixture.Picture(1), kRecalculated);
  EXPECT_EQ(fixture.Picture(2), kRecalculated);
  EXPECT_EQ(fixture.Seen("master2.mdb",
                         "select group_concat(balfwd||' '||bal121, ',') from ar where rowid in (2, 3)"),
            oddRowsBefore);
  EXPECT_TRUE(op.Of(OperatorCall::Kind::Message).empty());
  EXPECT_EQ(RunNoticeText(report),
            "A member whose account number is \"inf\" was skipped: it is no finite number.\n"
            "A member whose account number is \"abc\" was skipped: it is no finite number.");
}

// ---------------------------------------------------------------------------------------
// Other programs writing beside a run

// At every yield of a run another program with a short busy timeout posts an entry and
// edits a balance the run does not touch; once, between the reading of member 1 and the
// write of its batch, it posts a sale to member 1.
TEST(WritersBesideARun, NeverWaitAndTheirSaleToAMemberAlreadyReadIsCounted) {
  for (bool wal : {true, false}) {
    const std::string name = wal ? "WAL" : "rollback";
    Schema schema;
    schema.wal = wal;
    LedgerFixture fixture(schema);
    for (double account : {1.0, 2.0, 3.0, 4.0}) AddLedger(fixture, account);
    fixture.AddMember(77);  // no entries: the run writes nothing there
    OtherProgram other(50);
    std::vector<std::string> failures;
    int writes = 0;
    bool salePosted = false;
    ScriptedOperator op;
    op.onYield = [&] {
      ++writes;
      const std::string n = std::to_string(writes);
      for (const std::string& failure :
           {other.Write("daily.mdb",
                        "insert into armonthly (armemberacctnum, architdate, architnum, "
                        "aracctnum, archittotal) values (500, 20050415, 'S" +
                            n + "', 4000, 1)"),
            other.Write("master2.mdb", "update ar set balfwd = " + n + " where acctnumber = 77")})
        if (!failure.empty()) failures.push_back(failure);
      const auto statuses = op.Statuses();
      if (!salePosted && !statuses.empty() && statuses.back() == "# 1") {
        const std::string failure =
            other.Write("daily.mdb",
                        "insert into armonthly (armemberacctnum, architdate, architnum, "
                        "aracctnum, archittotal) values (1, 20050520, '1003', 4000, 5)");
        if (!failure.empty()) failures.push_back(failure);
        salePosted = true;
      }
    };
    const RunReport report = RunWith(AllAccounts(), op, Paced(6));  // two members a batch
    ASSERT_TRUE(salePosted) << name;
    EXPECT_EQ(failures, std::vector<std::string>{}) << name;
    EXPECT_EQ(report.changedElsewhere, std::vector<std::string>{}) << name;

    EXPECT_EQ(fixture.Seen("daily.mdb", "select count(*) from armonthly where armemberacctnum = 500"),
              "int:" + std::to_string(writes))
        << name;
    EXPECT_EQ(fixture.Seen("master2.mdb", "select balfwd from ar where acctnumber = 77"),
              "int:" + std::to_string(writes))
        << name;
    EXPECT_EQ(fixture.Picture(1),
              "20050400 BALFWD 100 | 20050410 1001 50.25 | 20050500 BALFWD 150.25* | "
              "20050510 1002 -30 | 20050520 1003 5* | 20050600 BALFWD 125.25* "
              "|| ar 125.25 0 125.25 0 0 0 0")
        << name;
    for (double account : {2.0, 3.0, 4.0}) EXPECT_EQ(fixture.Picture(account), kRecalculated) << name;
  }
}

// Another program posts a sale for member 1 at the worst moment: once the run has compared
// what the plans read and before it takes the write locks. In WAL mode the lock is then
// refused and member 1 worked out again with the sale; when the other program keeps
// committing there, the run takes its locks first, and nothing comes between. With a
// rollback journal the comparison's shared lock keeps every sale out until the write is done.
TEST(WritersBesideARun, ASaleCommittedBetweenTheComparisonAndTheLockIsNeverMissed) {
  for (bool wal : {true, false}) {
    const std::string name = wal ? "WAL" : "rollback";
    Schema schema;
    schema.wal = wal;
    LedgerFixture fixture(schema);
    AddLedger(fixture, 1);
    AddLedger(fixture, 2);
    OtherProgram other(50);
    std::vector<bool> posted;          // each try, until one is refused
    RunOptions options = Paced(2000);  // both members in one batch
    options.afterStep = [&](WriteStep step, std::int64_t) {
      if (step != WriteStep::Compared || (!posted.empty() && !posted.back())) return;
      posted.push_back(other
                           .Write("daily.mdb",
                                  "insert into armonthly (armemberacctnum, architdate, architnum, aracctnum, "
                                  "archittotal) values (1, 20050520, 'S" +
                                      std::to_string(posted.size()) + "', 4000, 5)")
                           .empty());
    };
    ScriptedOperator op;
    const RunReport report = RunWith(AllAccounts(), op, options);
    EXPECT_TRUE(report.changedElsewhere.empty()) << name;
    const std::vector<bool> expected = wal ? std::vector<bool>{true, true, false} : std::vector<bool>{false};
    EXPECT_EQ(posted, expected) << name;
    EXPECT_EQ(fixture.Picture(2), kRecalculated) << name;
    EXPECT_EQ(
        fixture.Picture(1),
        wal ? "20050400 BALFWD 100 | 20050410 1001 50.25 | 20050500 BALFWD 150.25* | 20050510 1002 -30 | "
              "20050520 S0 5* | 20050520 S1 5* | 20050600 BALFWD 130.25* || ar 130.25 0 130.25 0 0 0 0"
            : kRecalculated)
        << name;
  }
}

// A member without entries in the range: the single-account run asks whether to zero it.
TEST(WritersBesideARun, GetInWhileTheSingleAccountRunAsksWhetherToZero) {
  class AnsweringOperator : public ScriptedOperator {
   public:
    std::string failure = "not asked";
    Answer Message(const std::string& text, MessageStyle style,
                   const std::optional<std::string>& title) override {
      if (title == std::string(kNoTransactionsTitle)) {
        OtherProgram other(50);
        failure = other.Write("daily.mdb", "update armonthly set descr = 'seen' where armemberacctnum = 5");
        if (failure.empty())
          failure = other.Write("master2.mdb", "update ar set memo = 'seen' where acctnumber = 5");
      }
      return ScriptedOperator::Message(text, style, title);
    }
  };
  LedgerFixture fixture;
  fixture.AddMember(5);
  fixture.AddEntries({{5, 20050300, "BALFWD", 0, "40"}});  // before the starting date
  AnsweringOperator op;
  op.questionAnswers = {Answer::Yes};
  RunWith(SingleAccount(5), op);
  EXPECT_EQ(op.failure, "");
  EXPECT_EQ(fixture.Picture(5), "20050300 BALFWD 40* || ar 0 0 0 0 0 0 0");
  EXPECT_EQ(fixture.Seen("master2.mdb", "select memo from ar where acctnumber = 5"), "text:seen");
  EXPECT_EQ(fixture.Seen("daily.mdb", "select descr from armonthly"), "text:seen");
}

}  // namespace
}  // namespace quellat::recalc
