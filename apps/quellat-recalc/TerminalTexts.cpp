/*
 * Rewords the dialogue's refusals and questions for a terminal, naming the flags that led to them.
 * TerminalMessage recognises a refusal by its whole text, and TerminalAnswer goes by the
 * question's id. Both take their dates from the same helpers, which turn the typed flags into the
 * range the run works on, so a message can show the typed value beside the date it became.
 */
#include "apps/quellat-recalc/TerminalTexts.h"

#include <filesystem>
#include <system_error>

#include "ledger/RecordLayouts.h"
#include "recalc/RunSummary.h"
#include "ui/dialogue/DialogueTexts.h"
#include "ui/dialogue/StartupGuard.h"

namespace quellat::apps {
namespace {

// A flag's date as the ledger date it stands for; the flags are checked as YYYYMMDD.
double DateOf(const std::string& flag) { return flag.empty() ? 0 : std::stod(flag); }

// The start the run takes: the typed day, or day 00 unless --keep-start-day keeps it.
std::string EffectiveStart(const CommandLineAnswers& answers) {
  // A typed 20240115 becomes 20240100, which sorts before each real day of that month. A text
  // under eight characters, the empty one included, is passed on unchanged.
  const std::string& start = answers.start;
  if (answers.keepStartDay || start.size() < 8 || start.ends_with("00")) return start;
  return start.substr(0, 6) + "00";
}

// The cutoff the run takes: the end of the typed month.
double EffectiveCutoff(const CommandLineAnswers& answers) {
  // Day 32 sorts after each real day, so 20240315 becomes 20240332 and the whole of March is
  // inside. An empty cutoff gives 0.
  return answers.cutoff.size() < 8 ? DateOf(answers.cutoff) : DateOf(answers.cutoff.substr(0, 6) + "32");
}

std::string RangeOf(const CommandLineAnswers& answers) {
  return recalc::DateRangeText(static_cast<std::int32_t>(DateOf(EffectiveStart(answers))),
                               EffectiveCutoff(answers));
}

std::string Folder() {
  std::error_code error;
  // With an error_code this call does not throw: if the working folder cannot be told, the refusal
  // still appears, with an empty folder name.
  return std::filesystem::current_path(error).string();
}

}  // namespace

std::optional<std::string> TerminalMessage(const std::string& text, const CommandLineAnswers& answers) {
  // The texts are compared whole with what the dialogue's own functions return, so a new wording
  // there is still matched here, while text added around one would not be.
  if (text == ui::OrderRefusalText())
    return "the run would start from " + recalc::LedgerDateText(DateOf(EffectiveStart(answers))) +
           " (--start " + answers.start + ") but end on " + recalc::LedgerDateText(EffectiveCutoff(answers)) +
           " (--cutoff " + answers.cutoff + "): the start must come first; nothing was done.";
  if (text == ui::RangeRefusalText())
    return "--cutoff " + answers.cutoff + ": the run would go to " +
           recalc::LedgerDateText(EffectiveCutoff(answers)) +
           ", and the cutoff month must lie in 2000-01 to 2049-12; nothing was done.";
  // The start is quoted as typed and not turned into a date, since it is too large to be one.
  if (text == ui::StartDateRefusalText())
    return "--start " + answers.start + ": too large to be a date; nothing was done.";
  if (text == ui::MonthlyProcessingRefusalText())
    return std::string(ledger::kMarkerFile) + " is in " + Folder() +
           ": the billing system's monthly processing is in progress, and nothing was done. Undo the "
           "monthly processing (UNDO-MONTHLY) before recalculating, and generate the monthly charges "
           "again afterwards.";
  return std::nullopt;
}

std::string TerminalAnswer(recalc::QuestionId question, bool yes, const CommandLineAnswers& answers) {
  switch (question) {
    case recalc::QuestionId::KeepStartDay:
      if (yes)
        return "--start " + answers.start + ": its day is not 00; the run starts on " +
               recalc::LedgerDateText(DateOf(answers.start)) + " itself, as --keep-start-day asks.";
      return "--start " + answers.start +
             ": its day is not 00, so the run starts from the balance forward (" + EffectiveStart(answers) +
             "); --keep-start-day starts on the day itself.";
    case recalc::QuestionId::ZeroAccountWithoutEntries:
      return "# " + answers.account + " has no entries from " + RangeOf(answers) +
             (yes ? ": its balances are set to zero, as --zero-if-empty asks."
                  : ": its balances are left as they are (--zero-if-empty sets them to zero).");
    // These two get no wording from the flags and fall through to the plain Yes or No.
    case recalc::QuestionId::UndoRun:
    case recalc::QuestionId::StopRun: break;
  }
  return yes ? "Yes" : "No";
}

}  // namespace quellat::apps
