#pragma once

#include <gtest/gtest.h>

#include "ledger/StoreError.h"

namespace quellat::testing {

// The StoreError that `call` throws; a test failure, and an error numbered 0, when it
// throws none.
template <typename Call>
ledger::StoreError ErrorOf(Call call) {
  try {
    call();
  } catch (const ledger::StoreError& error) {
    return error;
  }
  ADD_FAILURE() << "no StoreError";
  return ledger::StoreError(0, "");
}

}  // namespace quellat::testing
