#include "recalc/WalkMemberLedger.h"

#include "ledger/Engine.h"
#include "ledger/LedgerQueries.h"
#include "ledger/RecordLayouts.h"

namespace quellat::recalc {
namespace {

namespace armonthly = ledger::armonthly;
using ledger::FieldValue;

void RewriteEntry(ledger::Recordset& entry, ledger::Money runningTotal) {
  const FieldValue zero = FieldValue::Integer(0);
  entry.Edit();
  entry.SetField(armonthly::architbase, FieldValue::FromMoney(runningTotal));
  entry.SetField(armonthly::archittotal, FieldValue::FromMoney(runningTotal));
  entry.SetField(armonthly::archittax, zero);
  entry.SetField(armonthly::architsrvchg, zero);
  entry.SetField(armonthly::mincode, zero);
  entry.SetField(armonthly::ppcode, zero);
  entry.SetField(armonthly::totalcode, zero);
  entry.SetField(armonthly::installcode, zero);
  entry.Update();
}

}  // namespace

bool WalkMemberLedger(WindowState& state, GoLocals& locals, Operator& op,
                      LedgerWalkVariant variant) {
  ledger::Engine& engine = ledger::DBEngine();
  state.ledgerSql =
      ledger::LedgerSql(locals.accountNumber, state.startDate, state.cutoffDate, variant);
  state.entrySet = state.dailyDb->OpenRecordset(state.ledgerSql);
  op.Yield();
  ledger::Recordset& entries = *state.entrySet;
  if (entries.RecordCount() < 1) return false;

  locals.openingTaken = 0;
  locals.runningTotal = ledger::Money();
  if (variant == LedgerWalkVariant::Single) locals.rowCounter = 0;

  while (!entries.Eof()) {
    op.Yield();
    if (variant == LedgerWalkVariant::Single) {
      ++locals.rowCounter;
      if (locals.rowCounter == 1) {
        const auto date = ledger::NumberOf(entries.Field(armonthly::architdate), armonthly::architdate);
        if (date && *date != state.startDate) locals.openingTaken = 1;
      }
    }
    // A null aracctnum fails the test: such an entry is an ordinary one.
    const auto account = ledger::NumberOf(entries.Field(armonthly::aracctnum), armonthly::aracctnum);
    const bool balanceForward = account && *account < 1;
    if (balanceForward && locals.openingTaken == 1) {
      if (ledger::TextOf(entries.Field(armonthly::architnum)) == ledger::kBalanceForwardItem)
        RewriteEntry(entries, locals.runningTotal);
      engine.Idle(ledger::IdleOption::FreeLocks);
      op.Yield();
    } else {
      if (balanceForward) locals.openingTaken = 1;
      // An entry without a total adds nothing, so no balance is ever written as null.
      const auto total = ledger::AmountOf(entries.Field(armonthly::archittotal), armonthly::archittotal);
      if (total) locals.runningTotal = locals.runningTotal + *total;
    }
    entries.MoveNext();
    engine.Idle();
  }
  return true;
}

}  // namespace quellat::recalc
