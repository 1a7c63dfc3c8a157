#include "recalc/RunRecalculation.h"

#include <cmath>

#include "ledger/LedgerQueries.h"
#include "ledger/NumberText.h"
#include "recalc/JournalMending.h"
#include "recalc/MessageText.h"
#include "recalc/PlanMember.h"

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
}

std::string KindOf(RunMode mode) {
  switch (mode) {
    case RunMode::SingleAccount: return "single";
    case RunMode::AllAccounts: return "all";
    case RunMode::MasterAccounts: return "master";
    case RunMode::SubAccounts: return "sub";
    case RunMode::None: break;
  }
  return "none";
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

struct Run {
  const RunParameters& parameters;
  WindowState& state;
  GoLocals& locals;
  Operator& op;
  BatchWriter& writer;
  RunReport& report;
  std::optional<double>& planning;  // the member being worked out, until its plan is made

  void ShowAccountNumber(double account) { op.WriteStatus("# " + ledger::NumberText(account), true); }

  MemberPlan Plan(const MemberJob& job, LedgerWalkVariant variant) {
    writer.BeforeMember();
    planning = job.account;
    MemberPlan plan = PlanMember(*state.store, job, parameters, variant);
    planning.reset();
    return plan;
  }

  // The ledger query of the last member worked out is what the run leaves behind.
  void KeepLedgerSql(double account, LedgerWalkVariant variant) {
    state.ledgerSql = ledger::LedgerSql(account, parameters.startDate, parameters.cutoffDate, variant);
  }

  RunOutcome SingleAccountRoad() {
    const double account = parameters.accountNumber;
    ShowAccountNumber(account);
    state.ledgerSql = ledger::SingleAccountSelectionSql(account);
    const std::vector<ledger::MemberRow> members = state.store->SelectAccount(account);
    if (members.empty()) {
      state.messageText = "Account # " + ledger::NumberText(account) + " does not exist.";
      op.Message(state.messageText, style::kCritical, std::nullopt);
      return RunOutcome::AccountMissing;
    }
    MemberJob job{0, {members.front().identity, members.front().acctnumber}, account,
                  MemberJob::Kind::Recalculate};
    MemberPlan plan = Plan(job, LedgerWalkVariant::Single);
    KeepLedgerSql(account, LedgerWalkVariant::Single);
    if (plan.hasEntries || plan.fate == MemberPlan::Fate::ChangedElsewhere) {
      locals.runningTotal = plan.runningTotal;
      writer.Add(std::move(plan));
      writer.Flush();
      return RunOutcome::Done;
    }

    // Nothing is held while the operator answers.
    state.dialogTitle = kNoTransactionsTitle;
    state.messageText = JoinLines({"No transactions for this account.", "",
                                   "Would you like to reset the balances on", "this account to zero?"});
    locals.buttonStyle = style::kYesNo + style::kQuestion + style::kSecondButtonDefault;
    locals.answer = op.Message(state.messageText, locals.buttonStyle, state.dialogTitle);
    if (locals.answer == kAnswerNo) return RunOutcome::Done;
    locals.runningTotal = ledger::Money();
    job.kind = MemberJob::Kind::Zero;
    writer.Add(Plan(job, LedgerWalkVariant::Single));
    writer.Flush();
    return RunOutcome::Done;
  }

  RunOutcome BatchRoad() {
    state.ledgerSql = ledger::BatchSelectionSql(parameters.runMode);
    const std::vector<ledger::SelectedMember> members = state.store->SelectMembers(state.ledgerSql);
    op.Yield();
    std::optional<double> lastPlanned;
    bool stopped = false;
    for (std::size_t i = 0; i < members.size(); ++i) {
      // The walk does not yield: a stop request handled here is honoured before the member.
      op.Yield();
      if (op.StopRequested()) {
        stopped = true;
        break;
      }
      const std::optional<double> account = FiniteAccount(members[i].acctnumber);
      if (!account) {
        report.notANumber.push_back(ledger::TextOf(members[i].acctnumber).value_or("no value"));
        continue;
      }
      locals.accountNumber = *account;
      ShowAccountNumber(*account);
      MemberPlan plan = Plan({static_cast<std::int64_t>(i), members[i], *account}, LedgerWalkVariant::Batch);
      lastPlanned = *account;
      locals.runningTotal = plan.runningTotal;
      writer.Add(std::move(plan));
    }
    if (lastPlanned) KeepLedgerSql(*lastPlanned, LedgerWalkVariant::Batch);
    writer.Flush();
    return stopped ? RunOutcome::Stopped : RunOutcome::Done;
  }
};

std::string LiveRunText(const ledger::RunRecord& run) {
  return JoinLines({"Another Quellat run is going on in this folder (run " + std::to_string(run.id) +
                        ", started " + run.started + " by " + run.user + " on " + run.host + ").",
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
  RunReport report;
  std::unique_ptr<BatchWriter> writer;
  std::optional<double> planning;
  std::int64_t mendedOnFailure = 0;
  try {
    state.store = options.openStore();
    op.Yield();
    op.Yield();
    state.journal = ledger::OpenJournalFile(options.journalFile);
    if (const auto live = LiveRun(*state.journal)) {
      CloseHandles(state, op);
      state.messageText = LiveRunText(*live);
      op.Message(state.messageText, style::kCritical, std::nullopt);
      report.outcome = RunOutcome::Refused;
      return report;
    }
    const std::vector<MendedRun> mended = MendInterruptedRuns(*state.store, *state.journal);
    if (!mended.empty()) op.Message(MendedRunsText(mended), style::kInformation, std::nullopt);
    report.ledgerIndexMissing = !state.store->HasLedgerIndex();

    ledger::RunRecord record = NewRunRecord(KindOf(parameters.runMode));
    record.startDate = parameters.startDate;
    record.cutoffDate = parameters.cutoffDate;
    if (parameters.runMode == RunMode::SingleAccount) record.account = parameters.accountNumber;
    report.run = state.journal->BeginRun(record);

    const LedgerWalkVariant variant = parameters.runMode == RunMode::SingleAccount
                                          ? LedgerWalkVariant::Single
                                          : LedgerWalkVariant::Batch;
    ledger::LedgerStore& store = *state.store;
    writer = std::make_unique<BatchWriter>(
        store, *state.journal, report.run,
        [&store, &parameters, variant](const MemberJob& job) {
          return PlanMember(store, job, parameters, variant);
        },
        options.pacing, options.afterStep);
    Run run{parameters, state, locals, op, *writer, report, planning};
    report.outcome = parameters.runMode == RunMode::SingleAccount ? run.SingleAccountRoad()
                                                                  : run.BatchRoad();
    report.membersStored = writer->MembersStored();
    report.changedElsewhere = writer->ChangedElsewhere();
    state.journal->EndRun(report.run, OutcomeText(report.outcome), report.membersStored);
  } catch (const ledger::StoreError& error) {
    // A write that failed between the two files' commits is mended at once when it can
    // be; otherwise the next start mends it.
    if (writer && writer->FailedBatch() && state.store && state.journal) {
      try {
        state.store->AbandonWrite();
        for (const MendedRun& mended : MendInterruptedRuns(*state.store, *state.journal))
          if (mended.run == report.run) mendedOnFailure += mended.membersKept;
      } catch (const ledger::StoreError&) {
        // Left for the next start, which mends it before anything else.
      }
    }
    const std::int64_t stored = (writer ? writer->MembersStored() : 0) + mendedOnFailure;
    if (state.journal && report.run) {
      try {
        state.journal->EndRun(report.run, "failed", stored);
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
  FinishRun(state, op);
  const std::string notice = RunNoticeText(report);
  if (!notice.empty()) {
    state.messageText = notice;
    op.Message(state.messageText,
               report.changedElsewhere.empty() && report.notANumber.empty() ? style::kInformation
                                                                            : style::kExclamation,
               std::nullopt);
  }
  return report;
}

void FinishRun(WindowState& state, Operator& op) {
  CloseHandles(state, op);
  op.WriteStatus("Done.", true);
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
  for (const std::string& number : report.notANumber)
    lines.push_back("A member whose account number is \"" + number +
                    "\" was skipped: it is no finite number.");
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
