#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ledger/BillingRows.h"
#include "ledger/Journal.h"

// Rows and runs a journal test records, values of every stored kind among them.
namespace quellat::testing {

inline ledger::FieldValue I(std::int64_t v) { return ledger::FieldValue::Integer(v); }
inline ledger::FieldValue R(double v) { return ledger::FieldValue::Real(v); }
inline ledger::FieldValue T(std::string v) { return ledger::FieldValue::Text(std::move(v)); }
inline const ledger::FieldValue N;

// A member account's balances and one of its ledger entries, changed.
ledger::RowChange MasterChange(std::int64_t row);
ledger::RowChange DailyChange(std::int64_t row, std::string architnum);
// A run of `kind` as a run records its start.
ledger::RunRecord RunOf(std::string kind);

// Runs `body` in a child process, which ends it with _exit (a kill at a chosen moment);
// gives the child's exit code, or -1 when it did not exit.
int ExitCodeOfChild(const std::function<void()>& body);

}  // namespace quellat::testing
