#include "recalc/RunRecalculation.h"

#include "ledger/Engine.h"
#include "ledger/LedgerQueries.h"
#include "ledger/NumberText.h"
#include "ledger/RecordLayouts.h"
#include "ledger/StoreError.h"
#include "recalc/MemberTransaction.h"
#include "recalc/MessageText.h"
#include "recalc/WalkMemberLedger.h"

namespace quellat::recalc {
namespace {

namespace ar = ledger::ar;
using ledger::FieldValue;

// The closing steps are run to the end whatever fails in them.
template <typename Step>
void IgnoringFailure(Step step) {
  try {
    step();
  } catch (const ledger::StoreError&) {
  }
}

template <typename Handle>
void CloseIgnoringFailure(const std::unique_ptr<Handle>& handle) {
  if (handle) IgnoringFailure([&] { handle->Close(); });
}

// FinishRun's steps 3 to 8: close, yield, empty the four handles.
void CloseHandles(WindowState& state, Operator& op) {
  CloseIgnoringFailure(state.memberSet);
  CloseIgnoringFailure(state.entrySet);
  CloseIgnoringFailure(state.masterDb);
  CloseIgnoringFailure(state.dailyDb);
  op.Yield();
  state.memberSet.reset();
  state.entrySet.reset();
  state.masterDb.reset();
  state.dailyDb.reset();
}

void ShowAccountNumber(const GoLocals& locals, Operator& op) {
  op.WriteStatus("# " + ledger::NumberText(locals.accountNumber), true);
}

RunOutcome SingleAccountRoad(WindowState& state, GoLocals& locals, Operator& op,
                             const RunOptions& options) {
  const std::string account = ledger::NumberText(locals.accountNumber);
  ShowAccountNumber(locals, op);
  state.memberSet = state.masterDb->OpenRecordset(ledger::SingleAccountSelectionSql(locals.accountNumber));
  if (state.memberSet->RecordCount() < 1) {
    state.messageText = "Account # " + account + " does not exist.";
    op.Message(state.messageText, style::kCritical, std::nullopt);
    return RunOutcome::AccountMissing;
  }

  MemberTransaction member(*state.masterDb, *state.dailyDb, options.commitInterval);
  member.BeginMember();
  if (WalkMemberLedger(state, locals, op, LedgerWalkVariant::Single)) {
    ResetMemberBalances(state, locals, op);
    member.Commit();
    return RunOutcome::Done;
  }
  member.Commit();  // nothing written: no lock is held while the operator answers

  state.dialogTitle = kNoTransactionsTitle;
  state.messageText = JoinLines({"No transactions for this account.", "",
                                 "Would you like to reset the balances on", "this account to zero?"});
  locals.buttonStyle = style::kYesNo + style::kQuestion + style::kSecondButtonDefault;
  locals.answer = op.Message(state.messageText, locals.buttonStyle, state.dialogTitle);
  if (locals.answer == kAnswerNo) return RunOutcome::Done;
  locals.runningTotal = ledger::Money();
  member.BeginMember();
  ResetMemberBalances(state, locals, op);
  member.Commit();
  return RunOutcome::Done;
}

RunOutcome BatchRoad(WindowState& state, GoLocals& locals, Operator& op,
                     const RunOptions& options) {
  ledger::Engine& engine = ledger::DBEngine();
  state.ledgerSql = ledger::BatchSelectionSql(state.runMode);
  state.memberSet = state.masterDb->OpenRecordset(state.ledgerSql);
  op.Yield();

  MemberTransaction member(*state.masterDb, *state.dailyDb, options.commitInterval);
  ledger::Recordset& members = *state.memberSet;
  while (!members.Eof()) {
    if (op.StopRequested()) {
      member.Commit();
      return RunOutcome::Stopped;
    }
    op.Yield();
    member.BeginMember();
    locals.accountNumber = ledger::NumberOf(members.Field(ar::acctnumber), ar::acctnumber).value();
    ShowAccountNumber(locals, op);
    if (WalkMemberLedger(state, locals, op, LedgerWalkVariant::Batch))
      ResetMemberBalances(state, locals, op);
    member.EndMember();
    members.MoveNext();
    engine.Idle();
  }
  member.Commit();
  return RunOutcome::Done;
}

}  // namespace

RunOutcome RunRecalculation(WindowState& state, GoLocals& locals, Operator& op,
                            const RunOptions& options) {
  RunOutcome outcome;
  try {
    ledger::Engine& engine = ledger::DBEngine();
    state.masterDb = engine.OpenDatabase(ledger::kMasterFile);
    op.Yield();
    state.dailyDb = engine.OpenDatabase(ledger::kDailyFile);
    op.Yield();
    outcome = state.runMode == RunMode::SingleAccount ? SingleAccountRoad(state, locals, op, options)
                                                      : BatchRoad(state, locals, op, options);
  } catch (const ledger::StoreError&) {
    // The member in progress was rolled back; close what is open and let the caller say
    // what failed. No "Done." follows a failure.
    CloseHandles(state, op);
    throw;
  }
  FinishRun(state, op);
  return outcome;
}

void ResetMemberBalances(WindowState& state, GoLocals& locals, Operator& op) {
  const FieldValue zero = FieldValue::Integer(0);
  ledger::Recordset& member = *state.memberSet;
  member.Edit();
  member.SetField(ar::balfwd, FieldValue::FromMoney(locals.runningTotal));
  member.SetField(ar::balcurrent, zero);
  member.SetField(ar::bal130, FieldValue::FromMoney(locals.runningTotal));
  member.SetField(ar::bal3160, zero);
  member.SetField(ar::bal6190, zero);
  member.SetField(ar::bal91120, zero);
  member.SetField(ar::bal121, zero);
  member.Update();
  ledger::DBEngine().Idle(ledger::IdleOption::FreeLocks);
  op.Yield();
}

void FinishRun(WindowState& state, Operator& op) {
  ledger::DBEngine().Idle();
  CloseHandles(state, op);
  op.WriteStatus("Done.", true);
  op.Yield();
}

}  // namespace quellat::recalc
