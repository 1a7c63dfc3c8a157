/*
 * Keeps the journal of recalculation runs in SQL tables, through a session that may be a SQLite
 * file or a server. A run is recorded first, then its batches of changes, each pending until it is
 * marked applied, and last the run's end; pending batches can be read back, and so can the applied
 * changes of a run. Opening the journal creates or upgrades its tables and checks that the billing
 * fields it recorded are those this program uses, because values are stored by position. Writes go
 * through a scoped transaction that rolls back unless committed, and the private helpers expect to
 * run inside one. Changes are packed into a few blobs for each stretch of one member's rows and
 * unpacked on reading.
 */
#include <algorithm>
#include <array>
#include <iterator>

#include "ledger/Journal.h"
#include "ledger/JournalFormat.h"
#include "ledger/RunStamp.h"
#include "ledger/SqlSession.h"
#include "ledger/StatementRows.h"
#include "ledger/StoreError.h"
#include "ledger/ValueCodec.h"

namespace quellat::ledger {
namespace {

namespace format = journal_format;

// Journal rows of one insert, largest first: a batch of any size goes in a few
// statements, each text prepared once, and a server sees few round trips.
constexpr std::array<std::size_t, 4> kInsertRows = {64, 16, 4, 1};

// The files whose field lists are recorded and compared when the journal is opened.
constexpr std::array<BillingFile, 2> kFiles = {BillingFile::Master, BillingFile::Daily};

// A value without text reads as an empty string, so a caller that must tell null from empty has to
// test IsNull first.
std::string Text(const FieldValue& value) { return TextOf(value).value_or(""); }

// A value that is not an integer is read as a number and cut toward zero, and one that is no
// number gives 0. Null therefore looks like 0 here.
std::int64_t Whole(const FieldValue& value) {
  if (value.kind() == FieldValue::Kind::Integer) return value.integer();
  return static_cast<std::int64_t>(NumberReadOf(value).value_or(0));
}

FieldValue Optional(const std::optional<std::int64_t>& value) {
  return value ? FieldValue::Integer(*value) : FieldValue();
}

// An amount as the journal keeps it: its exact decimal text.
FieldValue AmountText(const std::optional<Money>& amount) {
  return amount ? FieldValue::Text(amount->ToText()) : FieldValue();
}

// Null means that no amount was recorded, which is not the same as an amount of zero.
std::optional<Money> AmountRead(const FieldValue& value) {
  if (value.IsNull()) return std::nullopt;
  return Money::FromText(Text(value), "an amount in the journal");
}

// The separator is added only once the text has something in it, so a list of one name comes out
// bare and an empty list gives an empty text.
template <typename Names>
std::string Joined(const Names& names, std::string_view between = ", ") {
  std::string text;
  for (const auto& name : names) {
    if (!text.empty()) text += between;
    text += name;
  }
  return text;
}

// Warnings are single lines; the journal keeps a member's one after the other.
std::string WarningsText(const std::vector<std::string>& warnings) { return Joined(warnings, "\n"); }
std::vector<std::string> WarningsRead(const std::string& text) {
  std::vector<std::string> warnings;
  for (std::size_t start = 0; start < text.size();) {
    // find gives npos for the last line, and min turns that into the end of the text. "a\nb" gives
    // a from 0 to 1, then b from 2 to 3, and start becomes 4, which ends the loop. An empty text
    // gives no warnings.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    warnings.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return warnings;
}

class DatabaseJournal final : public Journal {
 public:
  // Setup runs before the object can be used, so every other method may count on the tables being
  // there, and a journal that cannot be used makes construction throw.
  DatabaseJournal(std::shared_ptr<SqlSession> session, bool fileJournal)
      : db_(std::move(session)), fileJournal_(fileJournal) {
    Setup();
  }

  // Adds the run and gives its new id. The Bind numbers below follow the order of the columns in
  // the text, 0 for started to 15 for billing, so a new column means changing the column list, the
  // parameters and the binds together.
  std::int64_t BeginRun(const RunRecord& run) override {
    constexpr std::string_view what = "recording a run's start";
    Transaction transaction(*this, what);
    SqlStatement& insert = db_->Prepared(
        "insert into quellat_runs (started, finished, run_user, host, pid, kind, start_date, cutoff_date, "
        "account, outcome, members_done, undoes, undone_by, members_selected, notices, billing) values (" +
        P("text") + ", nullif(" + P("text") + ", ''), " + P("text") + ", " + P("text") + ", " + P("bigint") +
        ", " + P("text") + ", " + P("integer") + ", " + P(Real()) + ", " + P(Real()) + ", " + P("text") +
        ", " + P("bigint") + ", " + P("bigint") + ", " + P("bigint") + ", " + P("bigint") + ", " + P("text") +
        ", " + P("text") + ")" + Returning());
    // An empty start time, user or host is filled in from this process; a caller that gives them
    // has them kept as given.
    insert.Bind(0, FieldValue::Text(run.started.empty() ? LocalTimeNow() : run.started));
    // The nullif in the text turns an empty finish time into null, and ReadRuns reads that null
    // back as empty.
    insert.Bind(1, FieldValue::Text(run.finished));
    insert.Bind(2, FieldValue::Text(run.user.empty() ? UserName() : run.user));
    insert.Bind(3, FieldValue::Text(run.host.empty() ? ThisHost() : run.host));
    insert.Bind(4, FieldValue::Integer(run.pid));
    insert.Bind(5, FieldValue::Text(run.kind));
    insert.Bind(6, FieldValue::Integer(run.startDate));
    insert.Bind(7, FieldValue::Real(run.cutoffDate));
    insert.Bind(8, run.account ? FieldValue::Real(*run.account) : FieldValue());
    insert.Bind(9, FieldValue::Text(run.outcome));
    insert.Bind(10, FieldValue::Integer(run.membersDone));
    insert.Bind(11, Optional(run.undoes));
    insert.Bind(12, Optional(run.undoneBy));
    insert.Bind(13, Optional(run.membersSelected));
    insert.Bind(14, FieldValue::Text(run.notices));
    insert.Bind(15, FieldValue::Text(run.billing));
    const std::int64_t id = Inserted(insert, what);
    transaction.Commit();
    return id;
  }

  // The mark of the last batch, the run's end and the remaining fates go in one transaction, so a
  // run never shows as ended with that mark missing.
  void EndRun(std::int64_t run, const RunEnd& end) override {
    constexpr std::string_view what = "recording a run's end";
    Transaction transaction(*this, what);
    // Comes before the run's update because StoreMark writes members_done too; the count given in
    // `end` is the one that stays.
    if (end.lastMark) StoreMark(*end.lastMark, what);
    // The coalesce keeps the members_selected already stored when `end` brings none.
    UpdateRun("update quellat_runs set finished = " + P("text") + ", outcome = " + P("text") +
                  ", members_done = " + P("bigint") + ", notices = " + P("text") +
                  ", members_selected = coalesce(" + P("bigint") +
                  ", members_selected) where id = " + P("bigint"),
              {FieldValue::Text(LocalTimeNow()), FieldValue::Text(end.outcome),
               FieldValue::Integer(end.membersDone), FieldValue::Text(end.notices),
               Optional(end.membersSelected), FieldValue::Integer(run)},
              what);
    InsertFates(run, end.fates, what);
    transaction.Commit();
  }

  void SetOutcome(std::int64_t run, std::string_view outcome) override {
    constexpr std::string_view what = "recording a run's outcome";
    Transaction transaction(*this, what);
    UpdateRun("update quellat_runs set outcome = " + P("text") + " where id = " + P("bigint"),
              {FieldValue::Text(std::string(outcome)), FieldValue::Integer(run)}, what);
    transaction.Commit();
  }

  // Without a `byRun` the reference is cleared, so the run no longer counts as taken back.
  void MarkUndone(std::int64_t run, std::optional<std::int64_t> byRun) override {
    constexpr std::string_view what = "recording a run taken back";
    Transaction transaction(*this, what);
    UpdateRun("update quellat_runs set undone_by = " + P("bigint") + " where id = " + P("bigint"),
              {Optional(byRun), FieldValue::Integer(run)}, what);
    transaction.Commit();
  }

  // Drops runs started before the given time and tells how many. Start times are compared as text,
  // so `started` must be written in the same form as the stored ones. A run still marked running,
  // or one with a pending batch, is kept whatever its age. The vacuum comes after the
  // transaction's block because SQLite refuses to vacuum inside a transaction.
  std::int64_t ForgetRunsBefore(std::string_view started) override {
    constexpr std::string_view what = "dropping old runs";
    std::vector<std::int64_t> old;
    {
      Transaction transaction(*this, what);
      SqlStatement& select = db_->Prepared(
          "select id from quellat_runs r where started < " + P("text") +
          " and outcome <> 'running' and not exists (select 1 from quellat_batches b where b.run = r.id and "
          "b.applied = 0) order by id");
      // The ids are all collected before anything is deleted, so the statements below work on a
      // fixed list.
      select.Bind(0, FieldValue::Text(std::string(started)));
      select.Execute(what);
      while (select.Fetch(what)) old.push_back(Whole(select.Value(0, what)));
      // References to a run first, then its rows from the leaves up.
      for (const std::string& sql :
           {"update quellat_runs set undoes = null where undoes = " + P("bigint"),
            "update quellat_runs set undone_by = null where undone_by = " + P("bigint"),
            "delete from quellat_changes where batch in (select id from quellat_batches where run = " +
                P("bigint") + ")",
            "delete from quellat_batches where run = " + P("bigint"),
            "delete from quellat_members where run = " + P("bigint"),
            "delete from quellat_runs where id = " + P("bigint")}) {
        // Each statement runs for all the old runs before the next one starts. References between
        // two old runs are thus gone before either is deleted, and the changes go while their
        // batches, through which they are found, still exist.
        SqlStatement& statement = db_->Prepared(sql);
        for (const std::int64_t run : old) {
          statement.Bind(0, FieldValue::Integer(run));
          statement.Execute(what);
        }
      }
      transaction.Commit();
    }
    // Only the journal's own file: a billing file's rowids may be renumbered by a vacuum,
    // and a server reclaims the space itself.
    if (!old.empty() && fileJournal_) db_->Execute("vacuum", "compacting the journal");
    return static_cast<std::int64_t>(old.size());
  }

  // Stores the changes as a new batch, pending from the start, and gives its id. When `before` is
  // given, the mark of an earlier batch is stored in the same transaction, so either both are
  // recorded or neither is.
  std::int64_t RecordBatch(std::int64_t run, const std::vector<JournaledChange>& changes,
                           const std::optional<AppliedMark>& before) override {
    constexpr std::string_view what = "journaling a batch";
    Transaction transaction(*this, what);
    // The check comes before any write, so a wrong run id is reported by name and no batch is left
    // without its run.
    if (!RunExists(run, what)) Misuse("there is no run " + std::to_string(run) + " to journal a batch of");
    if (before) StoreMark(*before, what);
    SqlStatement& insert = db_->Prepared("insert into quellat_batches (run, applied) values (" + P("bigint") +
                                         ", 0)" + Returning());
    insert.Bind(0, FieldValue::Integer(run));
    const std::int64_t batch = Inserted(insert, what);
    InsertChanges(batch, changes, what);
    transaction.Commit();
    return batch;
  }

  // Moves one pending batch to applied. If the batch is not pending, StoreMark throws and the
  // transaction is rolled back with nothing changed.
  void MarkApplied(std::int64_t batch, const std::vector<std::int64_t>& membersLeft, std::int64_t membersDone,
                   const std::vector<MemberFate>& fates) override {
    constexpr std::string_view what = "marking a batch applied";
    Transaction transaction(*this, what);
    StoreMark({batch, membersLeft, membersDone, fates}, what);
    transaction.Commit();
  }

  std::vector<PendingBatch> PendingBatches() override {
    constexpr std::string_view what = "reading the pending batches";
    Transaction transaction(*this, what, false);  // one snapshot for the batches and their changes
    std::vector<PendingBatch> batches;
    SqlStatement& select = db_->Prepared("select id, run from quellat_batches where applied = 0 order by id");
    // This select is read to its end before BatchChanges runs a statement of its own for each
    // batch found.
    select.Execute(what);
    while (select.Fetch(what))
      batches.push_back({Whole(select.Value(0, what)), Whole(select.Value(1, what)), {}});
    for (PendingBatch& batch : batches) batch.changes = BatchChanges(batch.id);
    transaction.Commit();
    return batches;
  }

  std::vector<RunRecord> Runs() override {
    SqlStatement& select = db_->Prepared(RunSelect() + " order by id");
    return ReadRuns(select, "reading the runs");
  }

  // Gives nothing for an unknown id instead of throwing, unlike the methods that write.
  std::optional<RunRecord> Run(std::int64_t run) override {
    SqlStatement& select = db_->Prepared(RunSelect() + " where id = " + P("bigint"));
    select.Bind(0, FieldValue::Integer(run));
    std::vector<RunRecord> runs = ReadRuns(select, "reading a run");
    if (runs.empty()) return std::nullopt;
    return std::move(runs.front());
  }

  std::vector<JournaledChange> AppliedChanges(std::int64_t run) override {
    // A run's batches are applied one after the other, each before the next is journaled:
    // their order is the batches' own.
    std::vector<std::string> columns;
    // The select joins two tables, so each column is named with the alias of the table it comes
    // from.
    for (std::string_view column : format::kChangeColumns) columns.push_back("c." + std::string(column));
    SqlStatement& select = db_->Prepared("select " + Joined(columns) +
                                         " from quellat_batches b join quellat_changes c on c.batch = b.id "
                                         "where b.run = " +
                                         P("bigint") + " and b.applied = 1 order by b.id, c.id");
    select.Bind(0, FieldValue::Integer(run));
    return ReadChanges(select, "reading a run's changes");
  }

  // Gives the ids in the order in which AppliedChanges orders the same batches; pending ones are
  // left out.
  std::vector<std::int64_t> AppliedBatches(std::int64_t run) override {
    constexpr std::string_view what = "reading a run's batches";
    SqlStatement& select = db_->Prepared("select id from quellat_batches where run = " + P("bigint") +
                                         " and applied = 1 order by id");
    select.Bind(0, FieldValue::Integer(run));
    select.Execute(what);
    std::vector<std::int64_t> batches;
    while (select.Fetch(what)) batches.push_back(Whole(select.Value(0, what)));
    return batches;
  }

  // Reads a batch whether or not it is applied. It opens no transaction itself, which lets
  // PendingBatches call it inside its own snapshot.
  std::vector<JournaledChange> BatchChanges(std::int64_t batch) override {
    SqlStatement& select =
        db_->Prepared("select " + Joined(format::kChangeColumns) +
                      " from quellat_changes where batch = " + P("bigint") + " order by id");
    select.Bind(0, FieldValue::Integer(batch));
    return ReadChanges(select, "reading a batch's changes");
  }

  std::vector<MemberFate> Members(std::int64_t run) override {
    constexpr std::string_view what = "reading a run's members";
    // The first member column is the run, which the caller already knows, so it is skipped.
    // Positions here are therefore one lower than in InsertFates: the account is bound at 2 there
    // and read at 1 here.
    std::vector<std::string_view> columns(format::kMemberColumns.begin() + 1, format::kMemberColumns.end());
    // The member's place in the selection is also the order in which a run settles members
    // of one batch; a batch settles after the members before it.
    SqlStatement& select =
        db_->Prepared("select " + Joined(columns) + " from quellat_members where run = " + P("bigint") +
                      " order by member");
    select.Bind(0, FieldValue::Integer(run));
    select.Execute(what);
    std::vector<MemberFate> fates;
    while (select.Fetch(what)) {
      MemberFate& fate = fates.emplace_back();
      fate.member = Whole(select.Value(0, what));
      fate.account = Text(select.Value(1, what));
      fate.balfwdBefore = AmountRead(select.Value(2, what));
      fate.balfwdAfter = AmountRead(select.Value(3, what));
      fate.entries = Whole(select.Value(4, what));
      fate.balfwdRewritten = Whole(select.Value(5, what));
      fate.balfwdChanged = Whole(select.Value(6, what));
      fate.warnings = WarningsRead(Text(select.Value(7, what)));
      // Stored as 1 or 0.
      fate.changedElsewhere = Whole(select.Value(8, what)) != 0;
    }
    return fates;
  }

 private:
  // Every method is one transaction, undone unless committed. A writing one takes the
  // write lock at once, so that waiting for another writer is the lock timeout's.
  class Transaction {
   public:
    // If Begin throws, the object was never made and its destructor does not run, so no rollback
    // follows a failed begin. Only a view of `what` is kept: the text must outlive the
    // transaction.
    Transaction(DatabaseJournal& journal, std::string_view what, bool write = true)
        : db_(*journal.db_), what_(what) {
      db_.Begin(write, what_);
    }
    ~Transaction() {
      // Reached with done_ still false when an exception leaves the method, or when a commit
      // failed.
      if (!done_) db_.Rollback();
    }
    void Commit() {
      db_.Commit(what_);
      // Set only after the session's commit has returned, so a commit that throws is still
      // followed by a rollback.
      done_ = true;
    }

   private:
    SqlSession& db_;
    std::string_view what_;
    bool done_ = false;
  };

  // The engine decides how a parameter is written, so every statement here builds its text with
  // this instead of writing a mark directly.
  std::string P(std::string_view type) const { return ParameterOf(db_->Engine(), type); }
  std::string Real() const { return format::TypesOf(db_->Engine()).real; }
  std::string Blob() const { return format::TypesOf(db_->Engine()).blob; }
  // PostgreSQL hands back the new id as a row of the insert itself; for the other engines Inserted
  // asks the session for it.
  std::string Returning() const { return db_->Engine() == SqlEngine::PostgreSQL ? " returning id" : ""; }

  // For calls that do not fit the journal's state, such as an unknown run. Thrown inside a
  // Transaction, it also undoes what that transaction had written.
  [[noreturn]] void Misuse(const std::string& what) const {
    throw StoreError(kMisuse, "the journal in " + db_->Shown() + ": " + what);
  }

  // Runs an insert and gives the id it made.
  std::int64_t Inserted(SqlStatement& insert, std::string_view what) {
    // The insert must have been built with Returning(), or PostgreSQL gives no row and the id
    // stays 0.
    insert.Execute(what);
    if (db_->Engine() != SqlEngine::PostgreSQL) return db_->LastInsertId(what);
    std::int64_t id = 0;
    if (insert.Fetch(what)) id = Whole(insert.Value(0, what));
    // Reads on to the end of the result, so that no row is left waiting when the next statement
    // runs.
    while (insert.Fetch(what)) {
    }
    return id;
  }

  bool AnyRow(SqlStatement& select, std::string_view what) {
    select.Execute(what);
    // Does not stop at the first row: the result is read out before the caller goes on to other
    // statements.
    bool found = false;
    while (select.Fetch(what)) found = true;
    return found;
  }

  bool RunExists(std::int64_t run, std::string_view what) {
    SqlStatement& select = db_->Prepared("select 1 from quellat_runs where id = " + P("bigint"));
    select.Bind(0, FieldValue::Integer(run));
    return AnyRow(select, what);
  }

  // Gives the run that owns a pending batch, and nothing both for an unknown batch and for one
  // already applied.
  std::optional<std::int64_t> PendingRun(std::int64_t batch, std::string_view what) {
    SqlStatement& select =
        db_->Prepared("select run from quellat_batches where id = " + P("bigint") + " and applied = 0");
    select.Bind(0, FieldValue::Integer(batch));
    select.Execute(what);
    std::optional<std::int64_t> run;
    while (select.Fetch(what)) run = Whole(select.Value(0, what));
    return run;
  }

  // Within a transaction: a batch's applied mark, refused for a batch that is not pending.
  void StoreMark(const AppliedMark& mark, std::string_view what) {
    // Because only pending batches are found, marking the same batch twice is refused the second
    // time, and its fates are not inserted again.
    const std::optional<std::int64_t> run = PendingRun(mark.batch, what);
    if (!run) Misuse("batch " + std::to_string(mark.batch) + " is not a pending batch to mark applied");
    SqlStatement& update = db_->Prepared("update quellat_batches set applied = 1 where id = " + P("bigint"));
    update.Bind(0, FieldValue::Integer(mark.batch));
    update.Execute(what);
    SqlStatement& remove = db_->Prepared("delete from quellat_changes where batch = " + P("bigint") +
                                         " and member = " + P("bigint"));
    // Without this, AppliedChanges would give back changes of members whose rows were left as they
    // were.
    for (std::int64_t member : mark.membersLeft) {
      remove.Bind(0, FieldValue::Integer(mark.batch));
      remove.Bind(1, FieldValue::Integer(member));
      remove.Execute(what);
    }
    // members_done is set to the given total and not added to, so the caller passes the count for
    // the whole run so far.
    UpdateRun("update quellat_runs set members_done = " + P("bigint") + " where id = " + P("bigint"),
              {FieldValue::Integer(mark.membersDone), FieldValue::Integer(*run)}, what);
    InsertFates(*run, mark.fates, what);
  }

  // Within a transaction: one run's update, refused for a run that is not there.
  void UpdateRun(const std::string& sql, const std::vector<FieldValue>& values, std::string_view what) {
    SqlStatement& update = db_->Prepared(sql);
    for (std::size_t i = 0; i < values.size(); ++i) update.Bind(i, values[i]);
    update.Execute(what);
    // No row changed means that the run is not there. Without this check the update would pass
    // silently.
    if (update.Changes(what) == 0) Misuse("there is no run " + Text(values.back()) + " to update");
  }

  int StoredFormat() { return format::StoredFormat(*db_, fileJournal_); }

  // Within a transaction on a server: a table another client holds (its DDL, or a lock of
  // a transaction left open) is waited for as long as a billing row, then refused, rather
  // than for as long as that client takes.
  void BoundLockWaits(std::string_view what) {
    // "set local" lasts until the end of the current transaction, so this must come after Begin,
    // and every new transaction needs it again, as both parts of Setup do.
    if (db_->Engine() == SqlEngine::PostgreSQL) db_->Execute("set local lock_timeout = '5s'", what);
  }

  // Looks first in a reading transaction and returns if the format and the fields are in order.
  // Otherwise it starts again in a writing one, which creates or upgrades the tables and records
  // the fields.
  void Setup() {
    // Most opens find the journal as this program writes it and need no write lock, and
    // a login that may only read and write the journal's rows can open it.
    {
      Transaction look(*this, "opening the journal", false);
      BoundLockWaits("opening the journal");
      const int stored = StoredFormat();
      // The fields are looked at only when the format matches, since the tables of an older or
      // absent journal may not have them. Fields that differ throw already here.
      const bool ready = stored == format::kFormat && CheckFields(false);
      look.Commit();
      if (ready) return;
    }
    Transaction transaction(*this, "setting up the journal's tables");
    BoundLockWaits("setting up the journal's tables");
    // Read again, because another program may have set up the journal between the two
    // transactions.
    const int stored = StoredFormat();
    // A newer journal is refused before anything is written to it, so an older program cannot
    // alter tables it does not know.
    if (stored > format::kFormat)
      throw StoreError(kError, "the journal in " + db_->Shown() + " is of format " + std::to_string(stored) +
                                   "; this Quellat reads formats up to " + std::to_string(format::kFormat));
    const std::string what = stored == 0 ? "creating the journal's tables"
                                         : "bringing the journal from format " + std::to_string(stored) +
                                               " to format " + std::to_string(format::kFormat);
    try {
      // A journal of this format has its tables: only its fields may be missing, and no
      // table is created.
      if (stored < format::kFormat) {
        // The upgrade steps come first, then the schema, and the format is recorded last. All are
        // in one transaction, so a failure on the way leaves the old format in place where the
        // engine can undo changes to tables.
        for (const std::string& sql : format::Upgrade(stored, db_->Engine(), fileJournal_))
          db_->Execute(sql, what);
        for (const std::string& sql : format::Schema(db_->Engine())) db_->Execute(sql, what);
        SqlStatement& record =
            db_->Prepared("insert into quellat_meta (name, value) values ('format', " + P("text") + ")");
        record.Bind(0, FieldValue::Text(std::to_string(format::kFormat)));
        record.Execute(what);
        if (fileJournal_) db_->Execute("pragma user_version = " + std::to_string(format::kFormat), what);
      }
    } catch (const StoreError& error) {
      // A file journal needs no special login, so its error goes out unchanged; only on a server
      // is the advice about setup added.
      if (fileJournal_) throw;
      // On a server the billing login usually may not create tables: they are made once.
      throw StoreError(error.Number(), error.Text() +
                                           "; the journal's tables are made once by quellat-recalc "
                                           "--setup-server, run as a login that may create tables");
    }
    // Runs in the same transaction as the tables, also when the format was right and only the
    // fields were missing.
    CheckFields(true);
    transaction.Commit();
  }

  // The values are kept by position: a journal whose positions name other fields would
  // mend and take back the wrong fields. True when the fields are recorded; with `record`
  // they are recorded when none are.
  bool CheckFields(bool record) {
    // With `record` false nothing is written: the first file without recorded fields ends the
    // check with false, which sends Setup on to its writing part.
    constexpr std::string_view what = "reading the journal's fields";
    for (BillingFile file : kFiles) {
      const std::vector<std::string_view> fields = FieldsOf(file);
      const std::string name(FileNameOf(file));
      SqlStatement& select = db_->Prepared(
          "select position, field from quellat_fields where file = " + P("text") + " order by position");
      select.Bind(0, FieldValue::Text(name));
      select.Execute(what);
      std::vector<std::string> stored;
      // Positions 0 and 2 alone would give three entries with an empty one in the middle, so the
      // lists cannot match by accident.
      while (select.Fetch(what)) {
        // A gap in the positions reads as a field of no name, so that it differs too.
        const std::int64_t position = Whole(select.Value(0, what));
        while (static_cast<std::int64_t>(stored.size()) < position) stored.emplace_back();
        stored.push_back(Text(select.Value(1, what)));
      }
      if (stored.empty()) {
        if (!record) return false;
        SqlStatement& insert = db_->Prepared("insert into quellat_fields (file, position, field) values (" +
                                             P("text") + ", " + P("integer") + ", " + P("text") + ")");
        // The position is the field's place in FieldsOf, counted from 0, which is what the check
        // above compares with on later opens.
        for (std::size_t i = 0; i < fields.size(); ++i) {
          insert.Bind(0, FieldValue::Text(name));
          insert.Bind(1, FieldValue::Integer(static_cast<std::int64_t>(i)));
          insert.Bind(2, FieldValue::Text(std::string(fields[i])));
          insert.Execute("recording the journal's fields");
        }
        continue;
      }
      // Both ends are passed for both lists, so a field added or removed at the end also counts as
      // a difference, as does a changed order.
      if (!std::equal(stored.begin(), stored.end(), fields.begin(), fields.end()))
        throw StoreError(kError, db_->Shown() + " keeps the fields (" + Joined(stored) + ") for " + name +
                                     "; this Quellat writes (" + Joined(fields) + ")");
    }
    return true;
  }

  // Runs `rows` values of `width` each into `table`, a few statements of many rows.
  template <typename BindRow>
  void InsertRows(const std::string& into, const std::string& one, std::size_t rows, std::size_t width,
                  BindRow bindRow, std::string_view what) {
    // With no rows the loop does not run and no statement is executed, so callers may pass an
    // empty list.
    for (std::size_t first = 0; first < rows;) {
      const std::size_t count = RowsOfNextStatement(rows - first, kInsertRows);
      std::string sql = into + " values ";
      // The text depends only on the table and on the count, so as many texts are prepared as
      // there are sizes in use, however many rows there are.
      for (std::size_t i = 0; i < count; ++i) sql += (i ? ", " : "") + one;
      SqlStatement& insert = db_->Prepared(sql);
      // Parameters are counted through the whole statement: with a width of 8 the third row begins
      // at 16. `bindRow` gets that start and the row's index in the full list.
      for (std::size_t i = 0; i < count; ++i) bindRow(insert, i * width, first + i);
      insert.Execute(what);
      first += count;
    }
  }

  // One row for each member's rows of one file, their lists one after the other in each
  // blob: a first run journals millions of rows, and a row of the journal costs far more
  // than the bytes it holds.
  void InsertChanges(std::int64_t batch, const std::vector<JournaledChange>& changes, std::string_view what) {
    struct Row {
      std::int64_t member;
      BillingFile file;
      // How many changes are packed into this row; without it the lists could not be divided
      // again.
      std::int64_t rows;
      // In order: identities, keys, old values, new values. ReadChanges reads the blobs back in
      // the same order.
      std::array<std::string, 4> blobs;
    };
    std::vector<Row> rows;
    // Only neighbours with the same member and file are joined. Two Master changes and then one
    // Daily change of member 7 give two rows, counting 2 and 1. If the member returned to Master
    // later, that would be a third row, so the order of the changes is kept.
    for (std::size_t first = 0; first < changes.size();) {
      const JournaledChange& head = changes[first];
      // The reference stays good only until the next emplace_back, and the inner loop adds no
      // rows.
      Row& row = rows.emplace_back(Row{head.member, head.change.file, 0, {}});
      std::size_t end = first;
      for (; end < changes.size() && changes[end].member == head.member &&
             changes[end].change.file == head.change.file;
           ++end) {
        const RowChange& change = changes[end].change;
        AppendValues(change.identity, row.blobs[0]);
        AppendValues(change.key, row.blobs[1]);
        AppendValues(change.oldValues, row.blobs[2]);
        AppendValues(change.newValues, row.blobs[3]);
      }
      row.rows = static_cast<std::int64_t>(end - first);
      first = end;
    }
    // Eight parameters, matching the width of 8 passed below and the places `at` to `at + 7` that
    // the lambda binds.
    const std::string one = "(" + P("bigint") + ", " + P("bigint") + ", " + P("text") + ", " + P("integer") +
                            ", " + P(Blob()) + ", " + P(Blob()) + ", " + P(Blob()) + ", " + P(Blob()) + ")";
    InsertRows(
        "insert into quellat_changes (batch, " + Joined(format::kChangeColumns) + ")", one, rows.size(), 8,
        [&](SqlStatement& insert, std::size_t at, std::size_t index) {
          const Row& row = rows[index];
          insert.Bind(at, FieldValue::Integer(batch));
          insert.Bind(at + 1, FieldValue::Integer(row.member));
          insert.Bind(at + 2, FieldValue::Text(std::string(FileNameOf(row.file))));
          insert.Bind(at + 3, FieldValue::Integer(row.rows));
          // The strings belong to `rows`, which lives until InsertRows has executed all its
          // statements.
          for (std::size_t b = 0; b < row.blobs.size(); ++b) insert.BindBlob(at + 4 + b, row.blobs[b]);
        },
        what);
  }

  void InsertFates(std::int64_t run, const std::vector<MemberFate>& fates, std::string_view what) {
    // One parameter for each of the member columns, whose number is passed as the width. A new
    // column needs a parameter here, a bind below and a read in Members.
    const std::string one = "(" + P("bigint") + ", " + P("bigint") + ", " + P("text") + ", " + P("text") +
                            ", " + P("text") + ", " + P("bigint") + ", " + P("bigint") + ", " + P("bigint") +
                            ", " + P("text") + ", " + P("integer") + ")";
    InsertRows(
        "insert into quellat_members (" + Joined(format::kMemberColumns) + ")", one, fates.size(),
        format::kMemberColumns.size(),
        [&](SqlStatement& insert, std::size_t at, std::size_t index) {
          const MemberFate& fate = fates[index];
          insert.Bind(at, FieldValue::Integer(run));
          insert.Bind(at + 1, FieldValue::Integer(fate.member));
          insert.Bind(at + 2, FieldValue::Text(fate.account));
          // An absent amount is stored without a text, so Members can tell it from zero.
          insert.Bind(at + 3, AmountText(fate.balfwdBefore));
          insert.Bind(at + 4, AmountText(fate.balfwdAfter));
          insert.Bind(at + 5, FieldValue::Integer(fate.entries));
          insert.Bind(at + 6, FieldValue::Integer(fate.balfwdRewritten));
          insert.Bind(at + 7, FieldValue::Integer(fate.balfwdChanged));
          insert.Bind(at + 8, FieldValue::Text(WarningsText(fate.warnings)));
          insert.Bind(at + 9, FieldValue::Integer(fate.changedElsewhere ? 1 : 0));
        },
        what);
  }

  // Shared by the selects that list kChangeColumns: 0 is the member, 1 the file, 2 the number of
  // rows and 3 to 6 the blobs. Damaged content throws instead of being skipped, since a change
  // left out unnoticed would make mending or taking back a run incomplete.
  std::vector<JournaledChange> ReadChanges(SqlStatement& select, std::string_view what) {
    select.Execute(what);
    std::vector<JournaledChange> changes;
    while (select.Fetch(what)) {
      const std::int64_t member = Whole(select.Value(0, what));
      const std::string name = Text(select.Value(1, what));
      const std::optional<BillingFile> file = BillingFileNamed(name);
      if (!file)
        throw StoreError(kCorrupt, "the journal in " + db_->Shown() +
                                       " holds a change of an unknown file \"" + name + "\"");
      const std::int64_t rows = Whole(select.Value(2, what));
      std::array<std::vector<FieldValue>, 4> lists;
      for (std::size_t i = 0; i < lists.size(); ++i) {
        // Held in a variable because the decoder is given only a view of its bytes. A null blob is
        // read as an empty one.
        const FieldValue blob = select.Value(static_cast<int>(3 + i), what);
        try {
          lists[i] = DecodeValues(blob.IsNull() ? std::string_view() : std::string_view(blob.text()),
                                  format::kChangeColumns[3 + i]);
        } catch (const StoreError& error) {
          // Keeps the error's number and adds which journal and which reading it came from, which
          // the decoder does not know.
          throw StoreError(error.Number(),
                           error.Text() + " in the journal in " + db_->Shown() + ": " + std::string(what));
        }
      }
      // Undoes the packing of InsertChanges, dividing each of the four lists among the number of
      // rows stored beside them. No result means that the values do not divide evenly, and the
      // journal is then reported as corrupt.
      std::optional<std::vector<JournaledChange>> rowChanges =
          ChangesOfRows(member, *file, rows, std::move(lists));
      if (!rowChanges)
        throw StoreError(
            kCorrupt, "the journal in " + db_->Shown() +
                          " holds a change whose values do not divide into its rows: " + std::string(what));
      // Added in the order read, so the caller gets the changes in the order in which they were
      // journaled.
      std::move(rowChanges->begin(), rowChanges->end(), std::back_inserter(changes));
    }
    return changes;
  }

  // The order of kRunColumns sets the positions that ReadRuns uses, so the two must change
  // together.
  static std::string RunSelect() { return "select " + Joined(format::kRunColumns) + " from quellat_runs"; }

  // Reads the rows of any select built on RunSelect, with no limit on their number: Run expects at
  // most one and Runs takes them all.
  std::vector<RunRecord> ReadRuns(SqlStatement& select, std::string_view what) {
    select.Execute(what);
    std::vector<RunRecord> runs;
    while (select.Fetch(what)) {
      RunRecord run;
      run.id = Whole(select.Value(0, what));
      run.started = Text(select.Value(1, what));
      run.finished = Text(select.Value(2, what));
      run.user = Text(select.Value(3, what));
      run.host = Text(select.Value(4, what));
      run.pid = Whole(select.Value(5, what));
      run.kind = Text(select.Value(6, what));
      run.startDate = static_cast<std::int32_t>(Whole(select.Value(7, what)));
      // A missing cutoff date becomes 0, while a missing account stays absent.
      run.cutoffDate = NumberReadOf(select.Value(8, what)).value_or(0);
      run.account = NumberReadOf(select.Value(9, what));
      run.outcome = Text(select.Value(10, what));
      run.membersDone = Whole(select.Value(11, what));
      // Null is tested first because Whole would turn it into 0, and the run would then seem to
      // refer to a run numbered 0.
      if (const FieldValue undoes = select.Value(12, what); !undoes.IsNull()) run.undoes = Whole(undoes);
      if (const FieldValue undoneBy = select.Value(13, what); !undoneBy.IsNull())
        run.undoneBy = Whole(undoneBy);
      if (const FieldValue selected = select.Value(14, what); !selected.IsNull())
        run.membersSelected = Whole(selected);
      run.notices = Text(select.Value(15, what));
      run.billing = Text(select.Value(16, what));
      runs.push_back(std::move(run));
    }
    return runs;
  }

  // Held for as long as the journal lives; statements got from Prepared are used through
  // references to what the session keeps.
  std::shared_ptr<SqlSession> db_;
  bool fileJournal_;
};

}  // namespace

// The tables are checked or made while the object is being built, so a journal of a newer format,
// or one with other fields, throws from here.
std::unique_ptr<Journal> OpenDatabaseJournal(std::shared_ptr<SqlSession> session, bool fileJournal) {
  return std::make_unique<DatabaseJournal>(std::move(session), fileJournal);
}

}  // namespace quellat::ledger
