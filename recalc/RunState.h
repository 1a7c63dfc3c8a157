#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ledger/Database.h"
#include "ledger/Money.h"
#include "ledger/Recordset.h"
#include "ledger/RunMode.h"

namespace quellat::recalc {

using ledger::LedgerWalkVariant;
using ledger::RunMode;

// What belongs to the main window and keeps its values between presses of Go.
struct WindowState {
  RunMode runMode = RunMode::None;
  std::int32_t startDate = 0;
  double cutoffDate = 0;  // a LedgerDate whose day is 32
  std::string messageText;
  std::string dialogTitle;
  std::string inputText;
  const std::string inputDefault;  // never assigned: every prompt opens empty
  std::string ledgerSql;
  // Open from the start of a run to FinishRun, empty between runs.
  std::unique_ptr<ledger::Database> masterDb;
  std::unique_ptr<ledger::Database> dailyDb;
  std::unique_ptr<ledger::Recordset> memberSet;
  std::unique_ptr<ledger::Recordset> entrySet;
};

// What lives for one press of Go.
struct GoLocals {
  double accountNumber = 0;
  ledger::Money runningTotal;
  std::int16_t openingTaken = 0;
  std::int64_t rowCounter = 0;
  int buttonStyle = 0;
  int answer = 0;
};

}  // namespace quellat::recalc
