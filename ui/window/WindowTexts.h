#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "recalc/Operator.h"

namespace quellat::ui {

// What About shows: ten lines, the sixth empty, the fourth ending in a blank.
std::string AboutText();

// The question when the window is closed during a run: "A run is in progress (1,072 of
// 5,000 members done). Stop after this member?", the counts left out before the run has
// told any.
std::string StopQuestionText(const std::optional<recalc::RunProgress>& progress);

// What the window says of the folder it works on, in its tooltip and the Runs menu.
std::string FolderText(std::string_view folder);

}  // namespace quellat::ui
