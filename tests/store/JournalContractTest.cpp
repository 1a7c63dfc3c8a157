// What every journal does alike, run against the journal each backend really gets: the
// journal file beside the SQLite files, the journal's tables in daily.mdb through the
// SQLite ODBC driver, and the journal's tables on a PostgreSQL server.
#include "ledger/Journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "ledger/JournalFormat.h"
#include "ledger/Money.h"
#include "ledger/StoreError.h"
#include "ledger/ValueCodec.h"
#include "recalc/RunRecalculation.h"
#include "recalc/UndoRun.h"
#include "tests/support/BillingTables.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/JournalSamples.h"
#include "tests/support/Runs.h"

namespace quellat::ledger {
namespace {

using testing::BillingTables;
using testing::DailyChange;
using testing::MasterChange;
using testing::RunOf;
using testing::StoreCase;
using testing::StoreKind;

using testing::ErrorOf;

// Runs one set of expectations against every storage the journal can have. Each test gets
// BillingTables of its own from SetUp and opens journals and backends through it, so a journal
// opened twice in a test finds the same rows. The tests follow a run's path: BeginRun gives the
// id, RecordBatch journals changes as pending, a mark turns them into applied ones, and EndRun
// closes the run; the reading calls then show what was kept. ExecJournal goes past the journal
// with plain SQL to set up states its interface does not offer, up to a whole journal of the first
// format.
class JournalContract : public ::testing::TestWithParam<StoreCase> {
 protected:
  // Makes `undo` name `run` as the run it took back, as an undo's record does.
  void ExecJournalUndoes(std::int64_t undo, std::int64_t run) {
    // Plain SQL, because BeginRun takes the reference only while it creates the record; this sets
    // it on a run that has already begun.
    Tables().ExecJournal("update quellat_runs set undoes = " + std::to_string(run) +
                         " where id = " + std::to_string(undo));
  }
  void SetUp() override {
    // The skip returns from SetUp with tables_ still null. Googletest then leaves out the test's
    // body, so Tables() is not reached without tables.
    if (const auto missing = testing::MissingFor(GetParam().kind)) GTEST_SKIP() << *missing;
    tables_ = std::make_unique<BillingTables>(GetParam());
  }
  // Dereferences tables_ unchecked, so it may be called only after SetUp has got past the skip.
  BillingTables& Tables() { return *tables_; }
  // False for SQLite through ODBC too: there the journal is a set of tables inside a database and
  // not a file of its own, and that is the difference the tests branch on.
  bool OnFile() const { return GetParam().kind == StoreKind::NativeSqlite; }

  std::unique_ptr<BillingTables> tables_;
};

TEST_P(JournalContract, JournalsABatchUntilItIsApplied) {
  auto journal = Tables().OpenJournal();
  const std::int64_t run = journal->BeginRun(RunOf("all"));
  // A second run with a pending batch of its own shows that marking one run's batch leaves the
  // other's batch, changes and count alone.
  const std::int64_t other = journal->BeginRun(RunOf("all"));
  // The number before each change is the member it belongs to. Members 0 and 1 have two rows each
  // and member 2 has one, so leaving out a member must drop several rows together.
  const std::vector<JournaledChange> first = {{0, MasterChange(7)},
                                              {0, DailyChange(42, "BALFWD")},
                                              {1, DailyChange(43, "BALFWD")},
                                              {1, DailyChange(44, "INV 12")},
                                              {2, MasterChange(9)}};
  const std::int64_t batch = journal->RecordBatch(run, first);
  journal->RecordBatch(other, {{0, MasterChange(1)}});

  // Both runs' pending batches come back from one call, in the order they were recorded, with each
  // batch's changes in their own order.
  const std::vector<PendingBatch> pending = journal->PendingBatches();
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].id, batch);
  EXPECT_EQ(pending[0].run, run);
  EXPECT_EQ(pending[0].changes, first);
  EXPECT_EQ(pending[1].run, other);
  EXPECT_TRUE(journal->AppliedChanges(run).empty());

  // The second argument names the members to leave out, the third is the run's count of members
  // done. Leaving out member 1 drops first[2] and first[3], so indexes 0, 1 and 4 remain. The
  // count is stored as given: 3 here, although only members 0 and 2 keep changes.
  journal->MarkApplied(batch, {1}, 3);
  ASSERT_EQ(journal->PendingBatches().size(), 1u);
  EXPECT_EQ(journal->PendingBatches()[0].run, other);
  const std::vector<JournaledChange> applied = {first[0], first[1], first[4]};
  EXPECT_EQ(journal->AppliedChanges(run), applied);
  // Reading by batch must agree with reading by run, so the left-out member's changes may not show
  // up here either.
  EXPECT_EQ(journal->BatchChanges(batch), applied);
  EXPECT_EQ(journal->Run(run)->membersDone, 3);
  EXPECT_EQ(journal->Run(other)->membersDone, 0);

  // A later batch's changes come after the earlier one's.
  const std::vector<JournaledChange> second = {{3, DailyChange(50, "BALFWD")}, {4, MasterChange(11)}};
  const std::int64_t next = journal->RecordBatch(run, second);
  // The count is a running total that replaces the old one: after 3 and then 5 the run holds 5,
  // not 8. The empty list leaves no member out.
  journal->MarkApplied(next, {}, 5);
  std::vector<JournaledChange> all = applied;
  all.insert(all.end(), second.begin(), second.end());
  EXPECT_EQ(journal->AppliedChanges(run), all);
  EXPECT_EQ(journal->AppliedBatches(run), (std::vector<std::int64_t>{batch, next}));
  EXPECT_TRUE(journal->AppliedChanges(other).empty());

  // Marking a batch twice, one that is not there, or journaling for no run is the
  // caller's mistake, and changes nothing.
  EXPECT_EQ(ErrorOf([&] { journal->MarkApplied(batch, {}, 9); }).Number(), kMisuse);
  // The 9 in the refused marks would show in membersDone if a refusal came after a partial write;
  // the checks below still find 5.
  EXPECT_EQ(ErrorOf([&] { journal->MarkApplied(999, {}, 9); }).Number(), kMisuse);
  EXPECT_EQ(ErrorOf([&] { journal->RecordBatch(999, first); }).Number(), kMisuse);
  EXPECT_EQ(journal->Run(run)->membersDone, 5);
  // The one left is the other run's batch. A row left behind by the refused record for run 999
  // would make it two.
  EXPECT_EQ(journal->PendingBatches().size(), 1u);
}

TEST_P(JournalContract, KeepsRunsTheirOutcomesAndEachMembersFate) {
  auto journal = Tables().OpenJournal();
  RunRecord single = RunOf("single");
  // A number with a fraction, so a journal that kept accounts as whole numbers would fail the
  // comparison below.
  single.account = 1001.5;
  single.billing = "/srv/club";
  const std::int64_t first = journal->BeginRun(single);
  RunRecord undo = RunOf("undo");
  undo.startDate = 0;
  undo.cutoffDate = 0;
  undo.undoes = first;
  // Start time, user and host given by the caller must be kept as they are; the comparison of the
  // whole list below checks that for this run.
  undo.started = "2026-12-18 21:13:30";
  undo.user = "clerk";
  undo.host = "office";
  const std::int64_t second = journal->BeginRun(undo);
  EXPECT_GT(second, first);

  const std::optional<RunRecord> stored = journal->Run(first);
  ASSERT_TRUE(stored);
  EXPECT_FALSE(stored->user.empty());
  EXPECT_FALSE(stored->host.empty());
  EXPECT_FALSE(stored->membersSelected);
  // The id comes from BeginRun, and the start time, user and host are copied from the stored
  // record, so the equality below tests the remaining fields. That user and host are filled in at
  // all is checked above.
  single.id = first;
  single.started = stored->started;
  single.user = stored->user;
  single.host = stored->host;
  EXPECT_EQ(*stored, single);
  undo.id = second;
  // The list comes oldest first, and the undo still names the run it took back.
  EXPECT_EQ(journal->Runs(), (std::vector<RunRecord>{single, undo}));
  EXPECT_FALSE(journal->Run(999));

  // A negative amount with four decimals, and two notes whose order matters: the fate must come
  // back exactly equal, with no rounding to cents.
  const MemberFate recalculated{
      0,
      "1001.5",
      Money::FromText("-0.0412", "test"),
      Money::FromText("130.25", "test"),
      3,
      2,
      1,
      {"two BALFWD entries in 2005-05", "the months 2005-06 to 2005-07 have no BALFWD entry"},
      false};
  // The opposite case: no amounts and no notes. An absent amount must come back absent and not as
  // zero.
  const MemberFate left{1, "1002", std::nullopt, std::nullopt, 0, 0, 0, {}, true};
  const std::int64_t batch = journal->RecordBatch(first, {{0, MasterChange(7)}});
  // Fates can reach the journal in two ways, with a batch's mark as here or with the run's end as
  // for the second run below. Members() must return both kinds.
  journal->MarkApplied(batch, {}, 1, {recalculated});
  journal->SetOutcome(first, "interrupted");
  journal->MarkUndone(first, second);
  journal->EndRun(
      second,
      {"done", 12, "daily.mdb holds ledger entries of 2 accounts that no member in ar has", {left}, 2, {}});
  // The expected record is brought up to date by hand with the three things the calls changed.
  // Comparing it whole also shows that ending the second run did not touch the first.
  single.outcome = "interrupted";
  single.undoneBy = second;
  single.membersDone = 1;
  EXPECT_EQ(journal->Run(first), single);
  const RunRecord ended = *journal->Run(second);
  EXPECT_EQ(ended.outcome, "done");
  EXPECT_EQ(ended.membersDone, 12);
  EXPECT_EQ(ended.membersSelected, 2);
  EXPECT_EQ(ended.notices, "daily.mdb holds ledger entries of 2 accounts that no member in ar has");
  EXPECT_FALSE(ended.finished.empty());
  EXPECT_EQ(journal->Members(first), std::vector<MemberFate>{recalculated});
  EXPECT_EQ(journal->Members(second), std::vector<MemberFate>{left});

  EXPECT_EQ(ErrorOf([&] { journal->EndRun(999, {"done", 1, "", {}, {}, {}}); }).Number(), kMisuse);
  EXPECT_EQ(ErrorOf([&] { journal->SetOutcome(999, "done"); }).Number(), kMisuse);
  EXPECT_EQ(ErrorOf([&] { journal->MarkUndone(999, first); }).Number(), kMisuse);
  // The refused calls, one of which named this run as its second argument, have left its own
  // reference as it was.
  EXPECT_EQ(journal->Run(first)->undoneBy, second);

  // All of it is there for the next program that opens the journal.
  journal.reset();
  auto reopened = Tables().OpenJournal();
  EXPECT_EQ(reopened->Run(first), single);
  EXPECT_EQ(reopened->Members(first), std::vector<MemberFate>{recalculated});
  EXPECT_EQ(reopened->AppliedChanges(first), (std::vector<JournaledChange>{{0, MasterChange(7)}}));
}

// A run journals once per batch: a batch's mark goes with the next batch's record, the
// last one with the run's end, each in that one transaction.
TEST_P(JournalContract, ABatchsMarkGoesWithTheNextRecordOrTheRunsEnd) {
  auto journal = Tables().OpenJournal();
  const std::int64_t run = journal->BeginRun(RunOf("all"));
  const std::vector<JournaledChange> first = {{0, MasterChange(7)}, {1, MasterChange(8)}};
  const std::vector<JournaledChange> second = {{2, DailyChange(42, "BALFWD")}, {2, MasterChange(9)}};
  const MemberFate stored{0,  "1001", Money::FromText("11", "test"), Money::FromText("150", "test"), 3, 1, 1,
                          {}, false};
  const MemberFate left{1, "1002", std::nullopt, std::nullopt, 0, 0, 0, {}, true};
  const MemberFate last{2,  "1003", Money::FromText("11", "test"), Money::FromText("20", "test"), 2, 1, 0,
                        {}, false};
  const std::int64_t batch = journal->RecordBatch(run, first);
  // The mark carries what MarkApplied takes: the batch, the members to leave out, the count done
  // and the fates. No separate MarkApplied call follows, so the checks below see only what this
  // one call wrote.
  const std::int64_t next = journal->RecordBatch(run, second, AppliedMark{batch, {1}, 1, {stored, left}});

  // The first batch is applied but for member 1, whose rows were never written.
  const std::vector<PendingBatch> pending = journal->PendingBatches();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].id, next);
  EXPECT_EQ(pending[0].changes, second);
  EXPECT_EQ(journal->AppliedChanges(run), std::vector<JournaledChange>{first[0]});
  EXPECT_EQ(journal->Run(run)->membersDone, 1);
  EXPECT_EQ(journal->Members(run), (std::vector<MemberFate>{stored, left}));

  // A mark of no pending batch is refused with the record it came with, which is not kept.
  EXPECT_EQ(ErrorOf([&] {
              // This batch was already marked by the previous record. If the new record were kept
              // despite the refusal, two batches would be pending; if the mark were, the count
              // would be 9.
              journal->RecordBatch(run, first, AppliedMark{batch, {}, 9, {}});
            }).Number(),
            kMisuse);
  EXPECT_EQ(journal->PendingBatches().size(), 1u);
  EXPECT_EQ(journal->Run(run)->membersDone, 1);

  // The run's own list of fates is empty here, so the last member's fate can only come from the
  // mark. The mark also moves the last pending batch to applied, which leaves none.
  journal->EndRun(run, {"done", 2, "", {}, 3, AppliedMark{next, {}, 2, {last}}});
  EXPECT_TRUE(journal->PendingBatches().empty());
  std::vector<JournaledChange> all = {first[0]};
  all.insert(all.end(), second.begin(), second.end());
  EXPECT_EQ(journal->AppliedChanges(run), all);
  EXPECT_EQ(journal->AppliedBatches(run), (std::vector<std::int64_t>{batch, next}));
  EXPECT_EQ(journal->Run(run)->outcome, "done");
  EXPECT_EQ(journal->Run(run)->membersDone, 2);
  // The fates of the two marks are joined in the order they were given.
  EXPECT_EQ(journal->Members(run), (std::vector<MemberFate>{stored, left, last}));
}

// Old runs go with every row they kept; a run going on, a batch not yet applied, and the
// runs since stay, and an undo kept no longer names the run it took back.
TEST_P(JournalContract, ForgetsRunsOlderThanADateWithTheirRows) {
  auto journal = Tables().OpenJournal();
  const auto started = [&](const char* when, const char* kind) {
    ledger::RunRecord record = RunOf(kind);
    record.started = when;
    return journal->BeginRun(record);
  };
  // Gives a run one applied batch with two changes and one fate, so there are rows in several
  // tables that must go, or stay, with the run.
  const auto applied = [&](std::int64_t run, std::int64_t row) {
    const std::int64_t batch =
        journal->RecordBatch(run, {{0, MasterChange(row)}, {0, DailyChange(row, "BALFWD")}});
    journal->MarkApplied(batch, {}, 1, {{0, "7", {}, {}, 3, 1, 1, {}, false}});
    return batch;
  };
  const std::int64_t oldRun = started("2024-01-05 10:00:00", "all");
  applied(oldRun, 1);
  journal->EndRun(oldRun, {"done", 1, "", {}, 1, {}});
  const std::int64_t oldUndo = started("2024-02-01 09:00:00", "undo");
  applied(oldUndo, 1);
  journal->EndRun(oldUndo, {"done", 1, "", {}, {}, {}});
  // The old run now refers to the old undo, so forgetting has to cope with runs that name each
  // other.
  journal->MarkUndone(oldRun, oldUndo);
  const std::int64_t oldPending = started("2024-03-01 09:00:00", "all");
  journal->RecordBatch(oldPending, {{0, MasterChange(2)}});
  // This run has ended, but its batch was never marked. The pending batch alone must keep it,
  // although it is older than the date.
  journal->EndRun(oldPending, {"failed", 0, "", {}, 1, {}});
  // Never ended, so it counts as still going on and must survive with no batch at all.
  const std::int64_t oldRunning = started("2024-04-01 09:00:00", "all");
  const std::int64_t recent = started("2025-06-01 09:00:00", "undo");
  applied(recent, 3);
  journal->EndRun(recent, {"done", 1, "", {}, {}, {}});
  // A kept run now points at one that will be forgotten. The reference must be cleared, since the
  // row it names will be gone.
  ExecJournalUndoes(recent, oldRun);

  // Four runs started before 2025. Two of them are held back, one by its pending batch and one by
  // not having ended, which leaves the first run and its undo.
  EXPECT_EQ(journal->ForgetRunsBefore("2025-01-01"), 2);
  std::vector<std::int64_t> kept;
  for (const ledger::RunRecord& run : journal->Runs()) kept.push_back(run.id);
  EXPECT_EQ(kept, (std::vector<std::int64_t>{oldPending, oldRunning, recent}));
  EXPECT_EQ(journal->PendingBatches().size(), 1u);
  EXPECT_EQ(journal->Run(recent)->undoes, std::nullopt);
  EXPECT_EQ(journal->AppliedChanges(recent).size(), 2u);
  EXPECT_TRUE(journal->Members(oldRun).empty());
  EXPECT_TRUE(journal->AppliedChanges(oldRun).empty());
  // Asking again finds the two held-back runs still protected, so nothing more goes.
  EXPECT_EQ(journal->ForgetRunsBefore("2025-01-01"), 0);
}

// The run lock: one backend that writes at a time, whichever connection asks, and free
// again as soon as its holder is gone; a history's look takes none.
TEST_P(JournalContract, TheRunLockIsHeldByOneWritingBackendAtATime) {
  ledger::Backend first = Tables().OpenBackend(BackendParts::StoreAndJournal);
  ASSERT_TRUE(first.lock);
  {
    // The lock is refused without an error: the backend still opens, only with no lock in it. The
    // inner scope closes both backends before the first one lets go.
    const ledger::Backend second = Tables().OpenBackend(BackendParts::StoreAndJournal);
    EXPECT_FALSE(second.lock);
    EXPECT_TRUE(second.journal);  // open to say who holds it
    const ledger::Backend look = Tables().OpenBackend(BackendParts::Journal);
    EXPECT_FALSE(look.lock);
  }
  // Assigning an empty backend destroys the lock it held; no other call is needed to release it.
  first = {};
  const ledger::Backend after = Tables().OpenBackend(BackendParts::StoreAndJournal);
  EXPECT_TRUE(after.lock);
}

TEST_P(JournalContract, RefusesAJournalOfOtherFieldsOrOfANewerFormat) {
  // Opening once creates the journal's tables, and closing it at once leaves nothing open while
  // they are edited below.
  Tables().OpenJournal().reset();
  Tables().ExecJournal(
      "update quellat_fields set field = 'balfwd' where file = 'daily.mdb' and position = 0");
  StoreError fields = ErrorOf([&] { Tables().OpenJournal(); });
  EXPECT_EQ(fields.Number(), kError);
  EXPECT_NE(fields.Text().find(" keeps the fields (balfwd,"), std::string::npos) << fields.Text();

  // Puts the right name back so that the next refusal can come only from the format. The opening
  // that follows proves that the fields are accepted again.
  Tables().ExecJournal(
      "update quellat_fields set field = 'architbase' where file = 'daily.mdb' and position = 0");
  Tables().OpenJournal().reset();
  Tables().ExecJournal("update quellat_meta set value = '3' where name = 'format'");
  StoreError newer = ErrorOf([&] { Tables().OpenJournal(); });
  EXPECT_EQ(newer.Number(), kError);
  EXPECT_NE(newer.Text().find("is of format 3; this Quellat reads formats up to 2"), std::string::npos)
      << newer.Text();
}

// The journal's first format, as Quellat 0.1 created it: the file's tables under names
// of their own with a column user and the format in user_version; a database's tables
// named as now, with no record of their format.
std::vector<std::string> FormatOneSchema(StoreKind kind) {
  if (kind == StoreKind::NativeSqlite)
    return {
        "create table runs (id integer primary key, started text not null, finished text, user text not "
        "null, "
        "host text not null, pid integer not null, kind text not null, start_date integer not null, "
        "cutoff_date real not null, account real, outcome text not null, members_done integer not null, "
        "undoes integer references runs (id), undone_by integer references runs (id))",
        "create table batches (id integer primary key, run integer not null references runs (id), "
        "applied integer not null default 0 check (applied in (0, 1)))",
        "create index batches_pending on batches (id) where applied = 0",
        "create index batches_run on batches (run, id)",
        "create table changes (id integer primary key, batch integer not null references batches (id), "
        "member integer not null, file text not null check (file in ('master2.mdb', 'daily.mdb')), "
        "rows integer not null check (rows >= 1), identity blob not null, key blob not null, "
        "old_values blob not null, new_values blob not null)",
        "create index changes_batch on changes (batch, id)",
        "create table fields (file text not null, position integer not null, field text not null, "
        "primary key (file, position)) without rowid",
        "pragma user_version = 1",
    };
  const bool server = kind == StoreKind::PostgresOdbc;
  // SQLite numbers an integer primary key by itself, while PostgreSQL needs an identity column.
  // "By default" lets WriteFormatOne insert ids of its own choosing.
  const std::string id =
      server ? "bigint generated by default as identity primary key" : "integer primary key";
  const std::string blob = server ? "bytea" : "blob";
  // PostgreSQL's real has four bytes and holds every whole number only up to 16777216, so an
  // eight-digit date such as 20050731 could be rounded. SQLite's real has eight bytes.
  const std::string real = server ? "double precision" : "real";
  // Tables are created before those that refer to them. The user's column is run_user here because
  // user is a reserved word in PostgreSQL.
  return {
      "create table quellat_runs (id " + id +
          ", started text not null, finished text, run_user text not null, host text not null, "
          "pid bigint not null, kind text not null, start_date integer not null, cutoff_date " +
          real + " not null, account " + real +
          ", outcome text not null, members_done bigint not null, "
          "undoes bigint references quellat_runs (id), undone_by bigint references quellat_runs (id))",
      "create table quellat_batches (id " + id +
          ", run bigint not null references quellat_runs (id), "
          "applied integer not null default 0 check (applied in (0, 1)))",
      "create index quellat_batches_pending on quellat_batches (id) where applied = 0",
      "create index quellat_batches_run on quellat_batches (run, id)",
      "create table quellat_changes (id " + id +
          ", batch bigint not null references quellat_batches (id), member bigint not null, "
          "file text not null check (file in ('master2.mdb', 'daily.mdb')), rows integer not null check "
          "(rows >= 1), identity " +
          blob + " not null, key " + blob + " not null, old_values " + blob + " not null, new_values " +
          blob + " not null)",
      "create index quellat_changes_batch on quellat_changes (batch, id)",
      "create table quellat_fields (file text not null, position integer not null, field text not null, "
      "primary key (file, position))",
  };
}

// A run's record and its applied changes written into a journal of the first format.
void WriteFormatOne(BillingTables& tables, StoreKind kind, const RunRecord& run,
                    const std::vector<JournaledChange>& changes) {
  const bool file = kind == StoreKind::NativeSqlite;
  const std::string runs = file ? "runs" : "quellat_runs";
  const std::string batches = file ? "batches" : "quellat_batches";
  const std::string changesTable = file ? "changes" : "quellat_changes";
  const std::string fields = file ? "fields" : "quellat_fields";
  for (const std::string& sql : FormatOneSchema(kind)) tables.ExecJournal(sql);
  // Field names are stored by position, counted from 0 in the order FieldsOf gives them.
  for (BillingFile billing : {BillingFile::Master, BillingFile::Daily}) {
    const std::vector<std::string_view> names = FieldsOf(billing);
    for (std::size_t i = 0; i < names.size(); ++i)
      tables.ExecJournal("insert into " + fields + " (file, position, field) values ('" +
                         std::string(FileNameOf(billing)) + "', " + std::to_string(i) + ", '" +
                         std::string(names[i]) + "')");
  }
  // The outcome is always 'done' and the account always null, whatever the record says. The cutoff
  // loses any fraction in the cast, so the run passed in should have a whole one.
  tables.ExecJournal("insert into " + runs + " (id, started, finished, " + (file ? "user" : "run_user") +
                     ", host, pid, kind, start_date, cutoff_date, account, outcome, members_done) values (" +
                     std::to_string(run.id) + ", '" + run.started + "', '" + run.finished + "', '" +
                     run.user + "', '" + run.host + "', " + std::to_string(run.pid) + ", '" + run.kind +
                     "', " + std::to_string(run.startDate) + ", " +
                     std::to_string(static_cast<std::int64_t>(run.cutoffDate)) + ", null, 'done', " +
                     std::to_string(run.membersDone) + ")");
  // One applied batch with id 1 takes all the changes, however many batches the run really had.
  // The tables must therefore be empty beforehand.
  tables.ExecJournal("insert into " + batches + " (id, run, applied) values (1, " + std::to_string(run.id) +
                     ", 1)");
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const RowChange& change = changes[i].change;
    // Ids count from 1 in the order of the list, so reading by id gives the changes back in the
    // order they came.
    tables.ExecJournal("insert into " + changesTable +
                       " (id, batch, member, file, rows, identity, key, old_values, new_values) values (" +
                       std::to_string(i + 1) + ", 1, " + std::to_string(changes[i].member) + ", '" +
                       std::string(FileNameOf(change.file)) + "', 1, " +
                       tables.BlobLiteral(EncodeValues(change.identity)) + ", " +
                       tables.BlobLiteral(EncodeValues(change.key)) + ", " +
                       tables.BlobLiteral(EncodeValues(change.oldValues)) + ", " +
                       tables.BlobLiteral(EncodeValues(change.newValues)) + ")");
  }
  // Ids given here, as a generated identity would have given them.
  if (kind == StoreKind::PostgresOdbc)
    for (const std::string& table : {runs, batches, changesTable})
      tables.ExecJournal("select setval(pg_get_serial_sequence('" + table +
                         "', 'id'), (select max(id) from " + table + "))");
}

// A journal that an earlier Quellat kept is brought to this format in place: its runs
// stay listed and can still be taken back.
TEST_P(JournalContract, BringsAFirstFormatJournalUpToDateSoItsRunsCanStillBeUndone) {
  Tables().AddStaleMember(1001);
  Tables().AddStaleMember(1002.5);
  const recalc::RunReport report =
      testing::RunAllAccounts([this](BackendParts parts) { return Tables().OpenBackend(parts); });
  ASSERT_EQ(report.membersStored, 2);
  RunRecord run;
  std::vector<JournaledChange> changes;
  {
    // The inner scope closes the journal before its file is removed or its tables are dropped.
    auto journal = Tables().OpenJournal();
    run = *journal->Run(report.run);
    changes = journal->AppliedChanges(report.run);
  }
  ASSERT_EQ(changes.size(), 4u);
  // The same run, as the first format kept it.
  if (OnFile()) {
    // SQLite may keep a write-ahead log and its index beside the file. They must go too, or they
    // would lie beside the new file under the same name. Removing a file that is not there is no
    // error.
    for (const char* suffix : {"", "-wal", "-shm"})
      std::filesystem::remove(std::string(kJournalFile) + suffix);
  } else {
    // Goes through the tables backwards, because PostgreSQL refuses to drop a table while another
    // still refers to it.
    for (auto it = journal_format::kTables.rbegin(); it != journal_format::kTables.rend(); ++it)
      Tables().ExecJournal("drop table " + std::string(*it));
  }
  WriteFormatOne(Tables(), GetParam().kind, run, changes);

  // Opening the backend is what upgrades the journal. The first format had no quellat_meta, so the
  // row checked next can only come from that step.
  Backend backend = Tables().OpenBackend();
  EXPECT_EQ(Tables().JournalRows("select value from quellat_meta where name = 'format'"),
            std::vector<std::vector<std::string>>{{"2"}});
  RunRecord upgraded = *backend.journal->Run(run.id);
  EXPECT_EQ(upgraded.user, run.user);
  EXPECT_EQ(upgraded.outcome, "done");
  EXPECT_EQ(upgraded.membersDone, 2);
  // The first format had no column for this count and no table of fates, so both must read as
  // absent after the upgrade and not as made-up values.
  EXPECT_FALSE(upgraded.membersSelected);
  EXPECT_EQ(backend.journal->AppliedChanges(run.id), changes);
  EXPECT_TRUE(backend.journal->Members(run.id).empty());
  EXPECT_EQ(recalc::LastRunToUndo(*backend.journal)->id, run.id);

  // With no run named, the undo picks one itself, and it must pick the upgraded run. Its four rows
  // restored match the four changes carried over.
  const recalc::UndoResult undone = recalc::UndoRun(*backend.store, *backend.journal, std::nullopt);
  EXPECT_EQ(undone.run, run.id);
  EXPECT_EQ(undone.rowsRestored, 4);
  EXPECT_TRUE(undone.leftAlone.empty());
  // The billing rows still held the real run's results, since only the journal was replaced.
  // Getting the untouched picture back shows that the carried-over changes decode to the right
  // rows and old values.
  EXPECT_EQ(Tables().Picture(1001), testing::kStaleMemberUntouched);
  EXPECT_EQ(Tables().Picture(1002.5), testing::kStaleMemberUntouched);
  EXPECT_EQ(backend.journal->Run(run.id)->undoneBy, undone.undoRun);
}

// Names each instance after its case, so a failure shows which storage it happened on.
INSTANTIATE_TEST_SUITE_P(Journals, JournalContract, ::testing::ValuesIn(testing::StoreCases()),
                         [](const ::testing::TestParamInfo<StoreCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quellat::ledger
