#include "ui/window/WindowTexts.h"

#include "recalc/MessageText.h"
#include "recalc/RunSummary.h"

namespace quellat::ui {

std::string AboutText() {
  return recalc::JoinLines({
      "This module recalculates the balance forward in",
      "master2.mdb for either individual or all accounts.",
      "It requires a starting and ending date selection",
      "for recalculating the member balance from all sales ",
      "and payment transactions.",
      "",
      "Important: in recalculating, all aged balances",
      "are reset to zero and only the combined total of the",
      "all aged balances is retained as the new balance",
      "forward.",
  });
}

std::string ProgressText(const recalc::RunProgress& progress) {
  std::string text = recalc::CountText(progress.membersDone) + " of " +
                     recalc::CountText(progress.membersSelected) + " members";
  if (progress.timeLeft && progress.membersDone < progress.membersSelected)
    text += ", about " + TimeLeftText(*progress.timeLeft) + " left";
  return text;
}

std::string TimeLeftText(std::chrono::seconds left) {
  using namespace std::chrono;
  if (left < minutes(1)) return std::to_string(left.count()) + " s";
  // Past a minute the seconds are noise: rounded to the nearest minute.
  const minutes rounded = duration_cast<minutes>(left + seconds(30));
  if (rounded < hours(1)) return std::to_string(rounded.count()) + " min";
  return std::to_string(duration_cast<hours>(rounded).count()) + " h " +
         std::to_string((rounded % hours(1)).count()) + " min";
}

std::string LockWaitText(std::string_view fileName) {
  return "waiting for " + std::string(fileName) + ", locked by another program";
}

std::string StopQuestionText(const std::optional<recalc::RunProgress>& progress) {
  std::string text = "A run is in progress";
  if (progress)
    text += " (" + recalc::CountText(progress->membersDone) + " of " +
            recalc::CountText(progress->membersSelected) + " members done)";
  return text + ". Stop after this member?";
}

std::string FolderText(std::string_view folder) { return "Folder: " + std::string(folder); }

}  // namespace quellat::ui
