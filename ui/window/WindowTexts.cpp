/*
 * Composes the window's wording as plain strings; no widget is touched and nothing is kept between
 * calls. Short texts are joined in place, and those of several lines go through JoinLines, where
 * an empty entry makes the blank line between paragraphs. Callers pass in the folder, mode or
 * progress that a text names.
 */
#include "ui/window/WindowTexts.h"

#include "recalc/MessageText.h"
#include "recalc/RunKinds.h"
#include "recalc/RunSummary.h"
#include "ui/window/QtText.h"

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
  // Both counts use the locale's number form, so their grouping agrees.
  const recalc::NumberForm form = LocaleNumberForm();
  std::string text = "A run is in progress";
  if (progress)
    text += " (" + recalc::CountText(progress->membersDone, form) + " of " +
            recalc::CountText(progress->membersSelected, form) + " members done)";
  // Without progress the text reads "A run is in progress. Stop after this member?".
  return text + ". Stop after this member?";
}

// The view is copied into a string first because a literal and a string_view cannot be joined with
// +.
std::string FolderText(std::string_view folder) { return "Folder: " + std::string(folder); }

std::string WhatGoDoesText(recalc::RunMode mode, bool preview) {
  // Handled before the lookup below, so RunKindOf is not asked about None. Without a preview the
  // text is empty.
  if (mode == recalc::RunMode::None) return preview ? "Preview only: Go writes nothing" : "";
  // The account is asked for by Go's prompts: the kind is named without it.
  const recalc::RunKind& kind = recalc::RunKindOf(mode);
  const std::string members =
      kind.Asks(recalc::PromptId::AccountNumber) ? "one account" : recalc::MembersText(kind, {});
  return preview ? "Go: preview of " + members : "Go: " + members;
}

// One line, with the menu path as the remedy; NoBillingFilesText says the same at message length.
std::string NoBillingFilesNote(std::string_view folder) {
  return "No billing files in " + std::string(folder) + ": Runs > Choose folder";
}

std::string NoBillingFilesText(std::string_view folder) {
  return recalc::JoinLines({"There is no master2.mdb and daily.mdb in " + std::string(folder) + ".", "",
                            "Choose the folder that holds them: Runs > Choose folder..."});
}

// Names both folders, so the operator sees which was refused and which stays in use.
std::string MarkerInFolderText(std::string_view chosen, std::string_view staying) {
  return recalc::JoinLines({"mstr2bak.mdb is in " + std::string(chosen) +
                                ": the billing system's monthly processing is in progress there.",
                            "", "Quellat stays in " + std::string(staying) + "."});
}

// The same sentence that EnterStartFolder gives for a folder on the command line, though here the
// path is shown as passed in, without conversion to native separators.
std::string CannotEnterFolderText(std::string_view chosen) {
  return "Quellat cannot work in the folder \"" + std::string(chosen) +
         "\": it does not exist, is no folder, or may not be entered.";
}

}  // namespace quellat::ui
