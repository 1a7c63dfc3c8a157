#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ledger/BillingRows.h"
#include "ledger/Money.h"
#include "ledger/ReadPrint.h"
#include "ledger/RunMode.h"
#include "recalc/ChangeReport.h"

namespace quellat::recalc {

// The values a run was started with, as AskRunParameters accepted them.
struct RunParameters {
  ledger::RunMode runMode = ledger::RunMode::None;
  std::int32_t startDate = 0;
  double cutoffDate = 0;     // a LedgerDate whose day is 32
  double accountNumber = 0;  // the single-account run's member
};

// One member to work out: the ar row the selection gave, at its place in the selection.
struct MemberJob {
  enum class Kind {
    Recalculate,  // walk the ledger, rewrite the later "BALFWD" entries, reset the balances
    Zero,         // the single account without entries whose operator answered Yes
    TakeBack,     // an undo: give back the old values a run wrote to the member's rows
  };
  std::int64_t member = 0;
  ledger::SelectedMember selected;
  double account = 0;
  Kind kind = Kind::Recalculate;
  std::int64_t arRowsWithAccount = 1;  // the ar rows of the selection holding `account`
  // An earlier ar row of the selection holds `account` and planned its ledger: this row's
  // plan resets its balances to the same total and leaves the shared ledger to that one,
  // so that no ledger row is written or journaled twice.
  bool ledgerPlannedBefore = false;
};

// What working out a member gives: the rows to write, each with its old and new values.
struct MemberPlan {
  enum class Fate {
    Planned,           // `changes` stores the member's result (none when it already stands)
    ChangedElsewhere,  // another program changed or replaced the member's row: left alone
  };
  MemberJob job;
  Fate fate = Fate::Planned;
  bool hasEntries = false;
  ledger::Money runningTotal;
  std::vector<ledger::RowChange> changes;  // the rewritten entries, then the member's row
  MemberChanges report;                    // the member's line of the change report
  // What the plan was read from, for the write's check; without prints (an undo's
  // take-back) the changes' rows are checked instead.
  ledger::MemberReads reads;
};

}  // namespace quellat::recalc
