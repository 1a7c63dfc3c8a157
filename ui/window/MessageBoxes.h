#pragma once

#include <QInputDialog>
#include <QMessageBox>
#include <memory>
#include <optional>
#include <string>

#include "recalc/MessageStyle.h"

namespace quellat::ui {

// A modal message box for `text` with the buttons, icon and default button of `style`
// under `title`, or under the application title when there is none. Returned unshown, so
// that it can be looked at before exec(). Throws std::invalid_argument for a button set or
// an icon that no enumerator names.
std::unique_ptr<QMessageBox> BuildMessageBox(QWidget* parent, const std::string& text,
                                             recalc::MessageStyle style,
                                             const std::optional<std::string>& title);

// The answer the operator's choice on a box from BuildMessageBox gives back: Yes or No,
// or Ok for an OK-only box.
recalc::Answer AnswerOf(const QMessageBox& box);

// A modal prompt: `text`, one line for typing that opens with `defaultText`, OK and Cancel.
std::unique_ptr<QInputDialog> BuildPrompt(QWidget* parent, const std::string& text, const std::string& title,
                                          const std::string& defaultText);

}  // namespace quellat::ui
