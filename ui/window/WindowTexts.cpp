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

std::string StopQuestionText(const std::optional<recalc::RunProgress>& progress) {
  std::string text = "A run is in progress";
  if (progress)
    text += " (" + recalc::CountText(progress->membersDone) + " of " +
            recalc::CountText(progress->membersSelected) + " members done)";
  return text + ". Stop after this member?";
}

std::string FolderText(std::string_view folder) { return "Folder: " + std::string(folder); }

}  // namespace quellat::ui
