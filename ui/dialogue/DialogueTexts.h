#pragma once

#include <string>
#include <string_view>

#include "recalc/Operator.h"

namespace quellat::ui {

// The titles and texts of the Go command's prompts and messages, as the operator sees
// them. Texts of several lines are joined by single line feeds.

inline constexpr std::string_view kModeRefusalTitle = "Select...";
inline constexpr std::string_view kStartPromptTitle = "Select Starting Date";
inline constexpr std::string_view kVerifyTitle = "Verify...";
inline constexpr std::string_view kCutoffPromptTitle = "Select Cutoff Date";
inline constexpr std::string_view kOrderRefusalTitle = "Oops...";
inline constexpr std::string_view kAccountPromptTitle = "Select Account Number";

// "Please click SELECT and choose a type": no kind of run has been chosen.
std::string ModeRefusalText();
// Asks for the start date, with a day of 00 for the balance forward.
std::string StartPromptText();
// Asks whether a start date whose day is not 00 is meant.
std::string VerifyText();
// Asks for the cutoff date, the last day of its month.
std::string CutoffPromptText();
// The start date lies after the cutoff date.
std::string OrderRefusalText();
// The cutoff date lies outside 2000 to 2049.
std::string RangeRefusalText();
// The start date is too large to be a date at all.
std::string StartDateRefusalText();
// Asks for the account number of a single-account run.
std::string AccountPromptText();

// The text and the title of `prompt`.
std::string PromptText(recalc::PromptId prompt);
std::string_view PromptTitle(recalc::PromptId prompt);

}  // namespace quellat::ui
