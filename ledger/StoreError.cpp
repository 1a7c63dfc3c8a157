/*
 * Composes what() as "error 5: text" before the bare text moves into its member.
 */
#include "ledger/StoreError.h"

#include <utility>

namespace quellat::ledger {

StoreError::StoreError(int number, std::string text)
    : std::runtime_error("error " + std::to_string(number) + ": " + text),
      number_(number),
      text_(std::move(text)) {}

}  // namespace quellat::ledger
