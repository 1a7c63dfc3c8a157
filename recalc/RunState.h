#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ledger/Journal.h"
#include "ledger/LedgerStore.h"
#include "ledger/Money.h"
#include "ledger/RunLock.h"
#include "ledger/RunMode.h"
#include "recalc/MessageStyle.h"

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
  // Open from the start of a run to FinishRun, empty between runs; the lock is dropped last.
  std::unique_ptr<ledger::RunLock> runLock;
  std::unique_ptr<ledger::LedgerStore> store;
  std::unique_ptr<ledger::Journal> journal;
};

// What lives for one press of Go.
struct GoLocals {
  double accountNumber = 0;
  ledger::Money runningTotal;
  MessageStyle buttonStyle;
  Answer answer = Answer::Ok;
};

}  // namespace quellat::recalc
