#pragma once

#include <string>

#include "ledger/StoreError.h"

namespace quellat::ui {

// What About shows: ten lines, the sixth empty, the fourth ending in a blank.
std::string AboutText();

// The one message after the database engine failed during a run: the error's number and
// text, and what became of the members.
std::string EngineFailureText(const ledger::StoreError& error);

}  // namespace quellat::ui
