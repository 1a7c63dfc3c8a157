#include "recalc/RunRecalculation.h"

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "ledger/LedgerQueries.h"
#include "ledger/NumberText.h"
#include "ledger/RunStamp.h"
#include "recalc/JournalMending.h"
#include "recalc/MessageText.h"
#include "recalc/PlanAhead.h"
#include "recalc/PlanMember.h"
#include "recalc/RunKinds.h"

namespace quellat::recalc {
namespace {

// Members named one by one at the end of a run; past this many, the rest are counted.
constexpr std::size_t kMembersNamed = 20;

// FinishRun's closing steps: close, yield, empty the handles. Nothing in them may stop
// the others.
void CloseHandles(WindowState& state, Operator& op) {
  if (state.store) {
    try {
      state.store->Close();
    } catch (const ledger::StoreError&) {
      // Closing drops whatever was not committed; there is nothing else to do.
    }
  }
  op.Yield();
  state.store.reset();
  state.journal.reset();
  state.runLock.reset();
}

std::string_view OutcomeText(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Done:
    case RunOutcome::AccountMissing: return "done";
    case RunOutcome::Stopped: return "stopped";
    case RunOutcome::Refused: break;
  }
  return "refused";
}

// The member's account number, when its acctnumber is a finite number; a text that is
// no number is skipped like an infinite one.
std::optional<double> FiniteAccount(const ledger::FieldValue& acctnumber) {
  const std::optional<double> number = ledger::NumberReadOf(acctnumber);
  if (number && std::isfinite(*number)) return number;
  return std::nullopt;
}

// How often the operator is told how far the run is.
constexpr std::chrono::milliseconds kProgressInterval{100};

// The run's figures, gathered member by member as each one's fate is settled.
class Tally {
 public:
  Tally(RunSummary& summary, ChangeListener* listener) : summary_(summary), listener_(listener) {}

  void Settled(const MemberPlan& plan, bool stored) {
    CountMember(summary_, plan.report, stored);
    if (listener_) listener_->MemberSettled(plan.report);
  }

 private:
  RunSummary& summary_;
  ChangeListener* listener_;
};

struct Run {
  const RunParameters& parameters;
  WindowState& state;
  GoLocals& locals;
  Operator& op;
  BatchWriter* writer;  // none in a preview
  Tally& tally;
  RunReport& report;
  std::optional<double>& planning;  // the member being worked out, until its plan is made
  bool listRewrites;
  int readers;
  std::chrono::steady_clock::time_point began;
  std::chrono::steady_clock::time_point lastProgress{};

  void ShowAccountNumber(double account) { op.WriteStatus("# " + ledger::NumberText(account), true); }

  MemberPlan Plan(const MemberJob& job, LedgerWalkVariant variant) {
    if (writer) writer->BeforeMember();
    planning = job.account;
    MemberPlan plan = PlanMember(*state.store, job, parameters, variant, listRewrites);
    planning.reset();
    return plan;
  }

  // A preview settles each member at once; a run once its batch is written.
  void Store(MemberPlan plan) {
    if (writer) {
      writer->Add(std::move(plan));
    } else {
      tally.Settled(plan, plan.fate == MemberPlan::Fate::Planned);
    }
  }
  void StoreGathered() {
    if (writer) writer->Finish();
  }

  void ShowProgress(std::int64_t done, std::int64_t selected, bool last) {
    const auto now = std::chrono::steady_clock::now();
    if (!last && now - lastProgress < kProgressInterval) return;
    lastProgress = now;
    RunProgress progress{done, selected, std::chrono::duration_cast<std::chrono::milliseconds>(now - began),
                         std::nullopt};
    if (done > 0 && progress.elapsed.count() > 0)
      progress.timeLeft =
          std::chrono::seconds((progress.elapsed.count() * (selected - done) / done + 999) / 1000);
    op.ShowProgress(progress);
  }

  // The ledger query of the last member worked out is what the run leaves behind.
  void KeepLedgerSql(double account, LedgerWalkVariant variant) {
    state.ledgerSql = ledger::LedgerSql(account, parameters.startDate, parameters.cutoffDate, variant);
  }

  RunOutcome SingleAccountRoad() {
    const double account = parameters.accountNumber;
    ShowAccountNumber(account);
    state.ledgerSql = RunKindOf(parameters.runMode).selectionSql(account);
    const std::vector<ledger::MemberRow> members = state.store->SelectAccount(account);
    if (members.empty()) {
      state.messageText = "Account # " + ledger::NumberText(account) + " does not exist.";
      op.Message(state.messageText, style::kCritical, std::nullopt);
      return RunOutcome::AccountMissing;
    }
    report.summary.membersSelected = 1;
    MemberJob job{0,
                  {members.front().identity, members.front().acctnumber},
                  account,
                  MemberJob::Kind::Recalculate,
                  static_cast<std::int64_t>(members.size())};
    MemberPlan plan = Plan(job, LedgerWalkVariant::Single);
    KeepLedgerSql(account, LedgerWalkVariant::Single);
    if (plan.hasEntries || plan.fate == MemberPlan::Fate::ChangedElsewhere) {
      locals.runningTotal = plan.runningTotal;
      Store(std::move(plan));
      StoreGathered();
      ShowProgress(1, 1, true);
      return RunOutcome::Done;
    }

    // Nothing is held while the operator answers.
    state.dialogTitle = kNoTransactionsTitle;
    state.messageText = JoinLines({"No transactions for this account.", "",
                                   "Would you like to reset the balances on", "this account to zero?"});
    locals.buttonStyle = style::kQuestionDefaultNo;
    locals.answer = op.Ask(QuestionId::ZeroAccountWithoutEntries, state.messageText, locals.buttonStyle,
                           state.dialogTitle);
    if (locals.answer == Answer::No) {
      tally.Settled(plan, true);  // processed; nothing to store
      ShowProgress(1, 1, true);
      return RunOutcome::Done;
    }
    locals.runningTotal = ledger::Money();
    job.kind = MemberJob::Kind::Zero;
    Store(Plan(job, LedgerWalkVariant::Single));
    StoreGathered();
    ShowProgress(1, 1, true);
    return RunOutcome::Done;
  }

  RunOutcome BatchRoad() {
    state.ledgerSql = RunKindOf(parameters.runMode).selectionSql(parameters.accountNumber);
    std::vector<ledger::SelectedMember> members = state.store->SelectMembers(state.ledgerSql);
    const auto selected = static_cast<std::int64_t>(members.size());
    report.summary.membersSelected = selected;
    // Each member's number; the rows themselves go to the jobs the readers work out.
    std::vector<std::optional<double>> accounts;
    std::vector<std::string> noNumbers;  // of the members whose number is no finite number
    std::unordered_map<double, std::int64_t> rowsWithAccount;
    for (const ledger::SelectedMember& member : members) {
      accounts.push_back(FiniteAccount(member.acctnumber));
      if (accounts.back())
        ++rowsWithAccount[*accounts.back()];
      else
        noNumbers.push_back(ledger::TextOf(member.acctnumber).value_or("no value"));
    }
    report.accountsWithoutMember =
        state.store->CountAccountsWithoutMember(parameters.startDate, parameters.cutoffDate);
    op.Yield();
    // The members are worked out ahead, in order, while the run names each one and
    // stores the plans as they come.
    std::vector<MemberJob> jobs;
    std::unordered_set<double> ledgerPlanned;  // accounts whose ledger an earlier ar row plans
    for (std::size_t i = 0; i < members.size(); ++i)
      if (accounts[i])
        jobs.push_back({static_cast<std::int64_t>(i), std::move(members[i]), *accounts[i],
                        MemberJob::Kind::Recalculate, rowsWithAccount[*accounts[i]],
                        !ledgerPlanned.insert(*accounts[i]).second});
    members = {};
    const bool listed = listRewrites;
    const RunParameters& range = parameters;
    PlanAhead::Options ahead;
    // Without the ledger's index each reader would order the whole ledger for itself.
    ahead.readers = state.store->HasLedgerIndex() ? readers : std::min(readers, 1);
    PlanAhead plans(
        *state.store, std::move(jobs),
        [&range, listed](ledger::LedgerStore& store, const MemberJob& job) {
          return PlanMember(store, job, range, LedgerWalkVariant::Batch, listed);
        },
        ahead);
    std::optional<double> lastPlanned;
    bool stopped = false;
    std::size_t noNumber = 0;
    ShowProgress(0, selected, true);
    for (std::size_t i = 0; i < accounts.size(); ++i) {
      // The walk does not yield: a stop request handled here is honoured before the member.
      op.Yield();
      if (op.StopRequested()) {
        stopped = true;
        break;
      }
      if (!accounts[i]) {
        report.notANumber.push_back(noNumbers[noNumber++]);
        continue;
      }
      const double account = *accounts[i];
      locals.accountNumber = account;
      ShowAccountNumber(account);
      if (writer) writer->BeforeMember();
      planning = account;
      MemberPlan plan = plans.Next();
      planning.reset();
      lastPlanned = account;
      locals.runningTotal = plan.runningTotal;
      Store(std::move(plan));
      ShowProgress(static_cast<std::int64_t>(i) + 1, selected, false);
    }
    if (lastPlanned) KeepLedgerSql(*lastPlanned, LedgerWalkVariant::Batch);
    StoreGathered();
    ShowProgress(stopped ? report.summary.membersProcessed : selected, selected, true);
    return stopped ? RunOutcome::Stopped : RunOutcome::Done;
  }
};

std::string LiveRunText(const std::optional<ledger::RunRecord>& run) {
  if (!run)
    return JoinLines({"Another Quellat is at work in this folder (a run, an undo, or the mending of one).",
                      "Wait until it has finished, then run again."});
  return JoinLines({"Another Quellat run is going on in this folder (run " + std::to_string(run->id) +
                        ", started " + run->started + " by " + run->user + " on " + run->host + ").",
                    "Wait until it has finished, then run again."});
}

}  // namespace

RunFailure::RunFailure(ledger::StoreError error, std::int64_t membersStored,
                       std::optional<std::string> firstUnstored)
    : std::runtime_error(error.what()),
      error_(std::move(error)),
      membersStored_(membersStored),
      firstUnstored_(std::move(firstUnstored)) {}

RunReport RunRecalculation(const RunParameters& parameters, WindowState& state, GoLocals& locals,
                           Operator& op, const RunOptions& options) {
  const auto began = std::chrono::steady_clock::now();
  RunReport report;
  report.summary.preview = options.preview;
  Tally tally(report.summary, options.listener);
  std::unique_ptr<BatchWriter> writer;
  std::optional<double> planning;
  std::int64_t mendedOnFailure = 0;
  const RunKind& kind = RunKindOf(parameters.runMode);
  try {
    if (!options.openBackend) throw std::logic_error("a run needs the backend it works on");
    ledger::Backend backend = options.openBackend(options.preview ? ledger::BackendParts::StoreReadOnly
                                                                  : ledger::BackendParts::StoreAndJournal);
    state.runLock = std::move(backend.lock);
    state.store = std::move(backend.store);
    state.journal = std::move(backend.journal);
    const std::string billing = backend.billing;
    state.store->OnLockWait([&op](ledger::BillingFile file) { op.ShowLockWait(ledger::FileNameOf(file)); });
    op.Yield();
    op.Yield();
    if (!options.preview) {
      // The lock was taken before anything was read: whoever holds it is alive.
      if (!state.runLock) {
        const std::optional<ledger::RunRecord> live = RunGoingOn(*state.journal);
        CloseHandles(state, op);
        state.messageText = LiveRunText(live);
        op.Message(state.messageText, style::kCritical, std::nullopt);
        report.outcome = RunOutcome::Refused;
        return report;
      }
      const std::vector<MendedRun> mended = MendInterruptedRuns(*state.store, *state.journal);
      if (!mended.empty()) op.Message(MendedRunsText(mended), style::kInformation, std::nullopt);
    }
    report.ledgerIndexMissing = !state.store->HasLedgerIndex();

    const LedgerWalkVariant variant = kind.variant;
    if (!options.preview) {
      ledger::RunRecord record = NewRunRecord(std::string(kind.journalName));
      record.startDate = parameters.startDate;
      record.cutoffDate = parameters.cutoffDate;
      if (kind.Asks(PromptId::AccountNumber)) record.account = parameters.accountNumber;
      record.billing = billing;
      report.run = state.journal->BeginRun(record);
      ledger::LedgerStore& store = *state.store;
      const bool listRewrites = options.listRewrites;
      writer = std::make_unique<BatchWriter>(
          store, *state.journal, report.run,
          [&store, &parameters, variant, listRewrites](const MemberJob& job) {
            return PlanMember(store, job, parameters, variant, listRewrites);
          },
          ledger::LedgerRange{parameters.startDate, parameters.cutoffDate, variant}, options.pacing,
          options.afterStep, [&tally](const MemberPlan& plan, bool stored) { tally.Settled(plan, stored); });
    }
    if (options.listener)
      options.listener->RunBegins(
          {report.run, std::string(kind.journalName), parameters.startDate, parameters.cutoffDate,
           kind.Asks(PromptId::AccountNumber) ? std::optional(parameters.accountNumber) : std::nullopt,
           options.preview});
    Run run{parameters,           state,           locals, op, writer.get(), tally, report, planning,
            options.listRewrites, options.readers, began};
    report.outcome = variant == LedgerWalkVariant::Single ? run.SingleAccountRoad() : run.BatchRoad();
    if (writer) {
      report.membersStored = writer->MembersStored();
      report.changedElsewhere = writer->ChangedElsewhere();
      state.journal->EndRun(report.run, {std::string(OutcomeText(report.outcome)), report.membersStored,
                                         RunNoticeText(report), writer->TakeUnrecordedFates(),
                                         report.summary.membersSelected, writer->TakePendingMark()});
      writer->MarkStored();
      if (options.journalKeepDays > 0) {
        try {
          state.journal->ForgetRunsBefore(ledger::LocalTimeDaysAgo(options.journalKeepDays));
        } catch (const ledger::StoreError& error) {
          report.journalTrouble = "Runs older than " + std::to_string(options.journalKeepDays) +
                                  " days could not be dropped from the journal: " + error.Text();
        }
      }
    }
  } catch (const ledger::StoreError& error) {
    // The last batch stored whole has its mark recorded first. A write that failed
    // between the two files' commits is then mended at once when it can be; otherwise
    // (the journal failing too) the next start mends both.
    bool journalWorks = true;
    if (writer && state.journal) {
      if (std::optional<ledger::AppliedMark> mark = writer->TakePendingMark()) {
        try {
          state.journal->MarkApplied(mark->batch, mark->membersLeft, mark->membersDone, mark->fates);
          writer->MarkStored();
        } catch (const ledger::StoreError&) {
          journalWorks = false;
        }
      }
    }
    if (journalWorks && writer && writer->FailedBatch() && state.store && state.journal) {
      try {
        state.store->AbandonWrite();
        for (const MendedRun& mended : MendInterruptedRuns(*state.store, *state.journal))
          if (mended.run == report.run) mendedOnFailure += mended.membersKept;
      } catch (const ledger::StoreError&) {
        // Left for the next start, which mends it before anything else.
      }
    }
    // The members of a batch whose mark failed were counted when it was written.
    const std::int64_t stored = (writer ? writer->MembersStored() : 0) + mendedOnFailure;
    if (journalWorks && state.journal && report.run) {
      try {
        state.journal->EndRun(report.run,
                              {"failed", stored, RunNoticeText(report),
                               writer ? writer->TakeUnrecordedFates() : std::vector<ledger::MemberFate>(),
                               report.summary.membersSelected, std::nullopt});
      } catch (const ledger::StoreError&) {
        // The run's record stays "running" and the next start calls it interrupted.
      }
    }
    CloseHandles(state, op);
    // A member that failed while it was worked out is in no batch yet.
    std::optional<std::string> firstUnstored = writer ? writer->FirstUnstored() : std::nullopt;
    if (!firstUnstored && planning) firstUnstored = ledger::NumberText(*planning);
    throw RunFailure(error, stored, firstUnstored);
  }
  FinishRun(state, op, report.outcome == RunOutcome::Stopped ? kStoppedStatus : kDoneStatus);
  RunSummary& summary = report.summary;
  summary.stopped = report.outcome == RunOutcome::Stopped;
  if (report.accountsWithoutMember > 0) ++summary.warnings;
  summary.taken =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  // What the run noticed about the data is in the report (RunNoticeText) for each front
  // end to show beside the summary, and in the journal: no message of its own holds up
  // the end of every batch run.
  return report;
}

void FinishRun(WindowState& state, Operator& op, std::string_view status) {
  CloseHandles(state, op);
  op.WriteStatus(std::string(status), true);
  op.Yield();
}

std::string RunNoticeText(const RunReport& report) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < report.changedElsewhere.size() && i < kMembersNamed; ++i)
    lines.push_back("# " + report.changedElsewhere[i] +
                    ": changed by another program during the run; run again to recalculate it.");
  if (report.changedElsewhere.size() > kMembersNamed)
    lines.push_back("... and " + std::to_string(report.changedElsewhere.size() - kMembersNamed) +
                    " more members changed by another program; run again to recalculate them.");
  if (report.accountsWithoutMember > 0)
    lines.push_back("daily.mdb holds ledger entries of " + CountText(report.accountsWithoutMember) +
                    (report.accountsWithoutMember == 1 ? " account" : " accounts") +
                    " that no member in ar has; no run touches them.");
  for (const std::string& number : report.notANumber)
    lines.push_back("A member whose account number is \"" + number +
                    "\" was skipped: it is no finite number.");
  if (!report.journalTrouble.empty()) lines.push_back(report.journalTrouble);
  if (report.ledgerIndexMissing) {
    if (!lines.empty()) lines.emplace_back();
    lines.push_back("daily.mdb has no index on armonthly (armemberacctnum, architdate).");
    lines.push_back("Runs are faster with it. Create it once, while no other program uses the file:");
    lines.push_back(ledger::kLedgerIndexSql);
  }
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
  return text;
}

}  // namespace quellat::recalc
