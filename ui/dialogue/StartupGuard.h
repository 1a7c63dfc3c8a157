#pragma once

#include <string>

#include "recalc/Operator.h"
#include "recalc/RunState.h"

namespace quellat::ui {

// The start-up test: while "mstr2bak.mdb" exists the billing system's monthly
// processing is in progress, so the refusal is shown (style 16, "Oops...") and the
// result is true: the program must end without opening a database.
bool RefuseWhileMonthlyProcessing(recalc::WindowState& state, recalc::Operator& op);

// The refusal's text: "You are in the middle of monthly processing." and what to do.
std::string MonthlyProcessingRefusalText();

}  // namespace quellat::ui
