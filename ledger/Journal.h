#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ledger/BillingRows.h"
#include "ledger/Money.h"

namespace quellat::ledger {

class SqlSession;

// The journal's own file, beside the billing files: the one file Quellat creates.
inline constexpr std::string_view kJournalFile = "quellat-journal.db";

// One run, a recalculation or an undo, as the journal keeps it.
struct RunRecord {
  std::int64_t id = 0;
  std::string started;   // local time, "2026-12-18 21:13:30"
  std::string finished;  // empty while the run goes on
  std::string user;
  std::string host;
  std::int64_t pid = 0;
  std::string kind;               // "single", "all", "master", "sub" or "undo"
  std::int32_t startDate = 0;     // 0 for an undo
  double cutoffDate = 0;          // 0 for an undo
  std::optional<double> account;  // the single-account run's number
  std::string outcome;            // "running", "done", "stopped", "failed", "interrupted"
  std::int64_t membersDone = 0;
  std::optional<std::int64_t> undoes;           // the run an undo takes back
  std::optional<std::int64_t> undoneBy;         // the undo that took this run back
  std::optional<std::int64_t> membersSelected;  // none for a run of a journal's first format
  std::string notices;                          // what the run noticed about the data, a line each
  std::string billing;  // the billing files' folder, or the databases, as the run saw them

  bool operator==(const RunRecord&) const = default;
};

// What became of one member in a run, as its line of the change report says it.
struct MemberFate {
  std::int64_t member = 0;  // its place in the run's selection
  std::string account;      // as account numbers are written
  std::optional<Money> balfwdBefore;
  std::optional<Money> balfwdAfter;
  std::int64_t entries = 0;
  std::int64_t balfwdRewritten = 0;
  std::int64_t balfwdChanged = 0;
  std::vector<std::string> warnings;
  bool changedElsewhere = false;  // left alone: another program changed it during the run

  bool operator==(const MemberFate&) const = default;
};

// A batch's "applied" mark, once both files have committed: the batch is applied but for
// the members in `membersLeft`, whose changes were not written and are dropped; the run
// has `membersDone` members stored, and `fates` tells what became of the members settled
// with it.
struct AppliedMark {
  std::int64_t batch = 0;
  std::vector<std::int64_t> membersLeft;
  std::int64_t membersDone = 0;
  std::vector<MemberFate> fates;
};

// How a run ended: its outcome, the members stored, what it noticed, the fates of members
// not yet recorded with a batch, and the mark of its last batch when no record carried it.
struct RunEnd {
  std::string outcome;
  std::int64_t membersDone = 0;
  std::string notices;
  std::vector<MemberFate> fates;
  std::optional<std::int64_t> membersSelected;  // none: as BeginRun recorded it
  std::optional<AppliedMark> lastMark;
};

// The changes a journal keeps in one record: `rows` rows of one member and file, `lists`
// holding every row's identity, key, old and new values one row after the other. None
// when a list does not divide into `rows`, which only a damaged journal gives.
std::optional<std::vector<JournaledChange>> ChangesOfRows(std::int64_t member, BillingFile file,
                                                          std::int64_t rows,
                                                          std::array<std::vector<FieldValue>, 4> lists);

// A batch journaled before it was applied and not marked applied since.
struct PendingBatch {
  std::int64_t id = 0;
  std::int64_t run = 0;
  std::vector<JournaledChange> changes;  // in the order they were journaled
};

// What runs changed, with the old and new value of every field written, stored types
// included, so that a run interrupted between the two files' commits can be mended and a
// finished run taken back; and what became of each member. Every method commits before it
// returns and throws StoreError.
class Journal {
 public:
  virtual ~Journal() = default;

  // Records a run starting (its id is ignored) and gives its id.
  virtual std::int64_t BeginRun(const RunRecord& run) = 0;
  virtual void EndRun(std::int64_t run, const RunEnd& end) = 0;

  // Journals the changes of one batch, not yet applied, and gives the batch's id. With
  // `before`, the mark of the run's batch before is stored in the same transaction: a run
  // journals once per batch. A batch whose mark is not stored yet is pending, and mending
  // keeps it when both files hold its new values.
  virtual std::int64_t RecordBatch(std::int64_t run, const std::vector<JournaledChange>& changes,
                                   const std::optional<AppliedMark>& before = std::nullopt) = 0;
  // After both files have committed: stores the batch's mark on its own.
  virtual void MarkApplied(std::int64_t batch, const std::vector<std::int64_t>& membersLeft,
                           std::int64_t membersDone, const std::vector<MemberFate>& fates = {}) = 0;

  // Batches journaled and never marked applied, oldest first.
  virtual std::vector<PendingBatch> PendingBatches() = 0;
  // Every run, oldest first; one run by id.
  virtual std::vector<RunRecord> Runs() = 0;
  virtual std::optional<RunRecord> Run(std::int64_t run) = 0;
  // The changes of the run's applied batches, in the order they were applied.
  virtual std::vector<JournaledChange> AppliedChanges(std::int64_t run) = 0;
  // The run's applied batches, in the order they were applied, and one batch's changes:
  // a first run's millions of rows are taken back a batch at a time.
  virtual std::vector<std::int64_t> AppliedBatches(std::int64_t run) = 0;
  virtual std::vector<JournaledChange> BatchChanges(std::int64_t batch) = 0;
  // The fates recorded of the run's members, in the order they were settled.
  virtual std::vector<MemberFate> Members(std::int64_t run) = 0;
  // `byRun` took `run` back; none: it is no longer taken back (its undo was undone).
  virtual void MarkUndone(std::int64_t run, std::optional<std::int64_t> byRun) = 0;
  virtual void SetOutcome(std::int64_t run, std::string_view outcome) = 0;
  // Drops the runs that started before `started` (local time, as RunRecord::started gives
  // it) with their batches, changes and members, and compacts the journal's own file when
  // any went. A run recorded as going on, or with a batch not marked applied, is kept; an
  // undo kept no longer names the run it took back. Gives the runs dropped.
  virtual std::int64_t ForgetRunsBefore(std::string_view started) = 0;
};

// The journal on a database `session` reaches, in the tables of journal_format: created
// when missing, a journal of an older format brought up to this one in place, one of a
// newer format refused. `fileJournal` says the session is the journal file, whose first
// format named its tables otherwise. Throws StoreError.
std::unique_ptr<Journal> OpenDatabaseJournal(std::shared_ptr<SqlSession> session, bool fileJournal);

}  // namespace quellat::ledger
