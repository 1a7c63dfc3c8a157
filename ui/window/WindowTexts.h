#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "recalc/Operator.h"

namespace quellat::ui {

// What About shows: ten lines, the sixth empty, the fourth ending in a blank.
std::string AboutText();

// The progress strip during a run: "1,072 of 5,000 members, about 42 s left"; without the
// time left until the run has an estimate and once every member is done.
std::string ProgressText(const recalc::RunProgress& progress);
// A time left as the strip says it: "42 s", "3 min", "2 h 5 min".
std::string TimeLeftText(std::chrono::seconds left);
// "waiting for daily.mdb, locked by another program".
std::string LockWaitText(std::string_view fileName);

// The question when the window is closed during a run: "A run is in progress (1,072 of
// 5,000 members done). Stop after this member?", the counts left out before the run has
// told any.
std::string StopQuestionText(const std::optional<recalc::RunProgress>& progress);

// What the window says of the folder it works on, in its tooltip and the Runs menu.
std::string FolderText(std::string_view folder);

}  // namespace quellat::ui
