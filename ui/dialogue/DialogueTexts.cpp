/*
 * Supplies the fixed wording of the Go command's dialogue. Each text function joins its literal
 * lines into a new string, and two lookups choose the text and the title for a PromptId. AskFor
 * calls both lookups for one prompt, so a new prompt needs a case in each.
 */
#include "ui/dialogue/DialogueTexts.h"

#include <stdexcept>

#include "recalc/MessageText.h"

namespace quellat::ui {

using recalc::JoinLines;

std::string ModeRefusalText() { return JoinLines({"Please click SELECT and choose a type"}); }

std::string StartPromptText() {
  return JoinLines(
      {"Type the starting date to use and press ENTER.", "Example: 20050400 to calculate using the balance",
       "forward from April 2005 as the starting place.", "", "Type a zero or click cancel to abort."});
}

// AskStartDate acts on the answer: No turns 20050410 into 20050400, while Yes keeps the typed day.
std::string VerifyText() {
  return JoinLines({"You have elected to start with a transaction other than a",
                    "balance forward transaction. Click YES if this is what",
                    "you want to do, or click NO if you want to change it to",
                    "be reset to the balance forward date."});
}

// AskCutoffDate replaces the typed day with 32, so 20051031 becomes 20051032, past any day of
// October.
std::string CutoffPromptText() {
  // The third line is two pieces with no line feed between them.
  return JoinLines({"Type the cutoff date to calculate through and press ",
                    "ENTER. Example: 20051031 to calculate through ",
                    "October 31, 2005. Note that the cutoff date "
                    "MUST be the LAST day of the month chosen.",
                    "", "Type a zero or click cancel to abort."});
}

// The comparison uses the cutoff with its day already 32: a start of 20050410 with a typed cutoff
// of 20050401 passes, since 20050432 is larger.
std::string OrderRefusalText() {
  return JoinLines({"Invalid choices. The starting date must be before", "the cutoff date. Please redo."});
}

std::string RangeRefusalText() { return JoinLines({"Invalid date."}); }

std::string StartDateRefusalText() {
  return JoinLines({"Invalid starting date.", "Type it as eight digits YYYYMMDD, for example 20050400."});
}

std::string AccountPromptText() {
  return JoinLines(
      {"Type the member number to recalculate. Then click OK or press ENTER.", "Type a zero to abort."});
}

std::string PromptText(recalc::PromptId prompt) {
  switch (prompt) {
    case recalc::PromptId::StartDate: return StartPromptText();
    case recalc::PromptId::CutoffDate: return CutoffPromptText();
    case recalc::PromptId::AccountNumber: return AccountPromptText();
  }
  // Without this throw, a value matching no case would run off the end of the function, which is
  // undefined behaviour.
  throw std::invalid_argument("a prompt the dialogue has no text for");
}

// The returned view refers to string literals, so it stays valid after the call.
std::string_view PromptTitle(recalc::PromptId prompt) {
  switch (prompt) {
    case recalc::PromptId::StartDate: return kStartPromptTitle;
    case recalc::PromptId::CutoffDate: return kCutoffPromptTitle;
    case recalc::PromptId::AccountNumber: return kAccountPromptTitle;
  }
  throw std::invalid_argument("a prompt the dialogue has no title for");
}

}  // namespace quellat::ui
