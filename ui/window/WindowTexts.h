#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "recalc/Operator.h"
#include "recalc/RunState.h"

namespace quellat::ui {

// What About shows: ten lines, the sixth empty, the fourth ending in a blank.
std::string AboutText();

// The question when the window is closed during a run: "A run is in progress (1,072 of
// 5,000 members done). Stop after this member?", the counts left out before the run has
// told any.
std::string StopQuestionText(const std::optional<recalc::RunProgress>& progress);

// What the window says of the folder it works on, in its tooltip and the Runs menu.
std::string FolderText(std::string_view folder);

// What Go will do, as the strip says it between runs: "Go: all accounts", "Go: preview of
// all accounts" (a preview writes nothing); with no kind of run chosen, "Preview only: Go
// writes nothing".
std::string WhatGoDoesText(recalc::RunMode mode, bool preview);

// The strip's word, and Go's message before any prompt, when the folder holds neither
// the billing files nor a quellat.ini naming a server.
std::string NoBillingFilesNote(std::string_view folder);
std::string NoBillingFilesText(std::string_view folder);
// Why a chosen folder is not entered.
std::string MarkerInFolderText(std::string_view chosen, std::string_view staying);
std::string CannotEnterFolderText(std::string_view chosen);

}  // namespace quellat::ui
