/*
 * Builds message boxes and text prompts as Qt dialogs that are not yet shown, and turns the button
 * clicked on a finished box back into a recalc::Answer. BuildMessageBox adds standard buttons
 * only, and AnswerOf depends on that, since it tells the choice by the standard button behind the
 * click. The caller owns each dialog and has to run a box before asking for its answer.
 */
#include "ui/window/MessageBoxes.h"

#include <QLabel>
#include <QPushButton>
#include <stdexcept>

#include "recalc/Operator.h"
#include "ui/window/QtText.h"

namespace quellat::ui {
namespace {

using recalc::Buttons;
using recalc::Icon;

QMessageBox::Icon IconOf(recalc::MessageStyle style) {
  switch (style.icon) {
    case Icon::None: return QMessageBox::NoIcon;
    case Icon::Critical: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
    case Icon::Exclamation: return QMessageBox::Warning;
    case Icon::Information: return QMessageBox::Information;
  }
  // Reached only by a value that no enumerator names, as a cast from a number can make.
  throw std::invalid_argument("a message style has an icon the window does not know");
}

}  // namespace

std::unique_ptr<QMessageBox> BuildMessageBox(QWidget* parent, const std::string& text,
                                             recalc::MessageStyle style,
                                             const std::optional<std::string>& title) {
  auto box = std::make_unique<QMessageBox>(parent);
  box->setWindowTitle(FromStd(title.value_or(std::string(recalc::kApplicationTitle))));
  box->setTextFormat(Qt::PlainText);  // the text's line feeds are its lines
  box->setText(FromStd(text));
  box->setIcon(IconOf(style));
  switch (style.buttons) {
    case Buttons::OkOnly: box->setDefaultButton(box->addButton(QMessageBox::Ok)); return box;
    case Buttons::YesNo: {
      QPushButton* yes = box->addButton(QMessageBox::Yes);
      QPushButton* no = box->addButton(QMessageBox::No);
      box->setDefaultButton(style.defaultButton == recalc::DefaultButton::Second ? no : yes);
      // Escape and the window's close button count as No, even when Yes is the default that Enter
      // takes.
      box->setEscapeButton(no);
      return box;
    }
  }
  throw std::invalid_argument("a message style has a button set the window does not offer");
}

recalc::Answer AnswerOf(const QMessageBox& box) {
  switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Yes: return recalc::Answer::Yes;
    case QMessageBox::No: return recalc::Answer::No;
    // The Ok button of an OK-only box ends up here, as does anything that is neither Yes nor No.
    default: return recalc::Answer::Ok;
  }
}

std::unique_ptr<QInputDialog> BuildPrompt(QWidget* parent, const std::string& text, const std::string& title,
                                          const std::string& defaultText) {
  auto prompt = std::make_unique<QInputDialog>(parent);
  prompt->setInputMode(QInputDialog::TextInput);
  prompt->setWindowTitle(FromStd(title));
  prompt->setLabelText(FromStd(text));
  // QInputDialog has no setter for its label's text format, so the label is reached as a child
  // widget. Plain text keeps line feeds and shows angle brackets as typed.
  for (QLabel* label : prompt->findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
  prompt->setTextValue(FromStd(defaultText));
  return prompt;
}

}  // namespace quellat::ui
