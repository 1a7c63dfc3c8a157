#pragma once

#include <QInputDialog>
#include <QMessageBox>
#include <memory>
#include <optional>
#include <string>

namespace quellat::ui {

// A modal message box for `text` with the buttons, icon and default button of `style`
// (recalc::style) under `title`, or under the application title when there is none.
// Returned unshown, so that it can be looked at before exec(). Throws
// std::invalid_argument for a button set other than OK only and Yes/No.
std::unique_ptr<QMessageBox> BuildMessageBox(QWidget* parent, const std::string& text, int style,
                                             const std::optional<std::string>& title);

// The button code the operator's choice on a box from BuildMessageBox gives back:
// recalc::kAnswerYes, kAnswerNo, or kAnswerOk for an OK-only box.
int AnswerOf(const QMessageBox& box);

// A modal prompt: `text`, one line for typing that opens with `defaultText`, OK and Cancel.
std::unique_ptr<QInputDialog> BuildPrompt(QWidget* parent, const std::string& text, const std::string& title,
                                          const std::string& defaultText);

}  // namespace quellat::ui
