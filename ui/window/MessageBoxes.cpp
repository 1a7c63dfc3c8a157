#include "ui/window/MessageBoxes.h"

#include <QLabel>
#include <QPushButton>
#include <stdexcept>

#include "recalc/Operator.h"

namespace quellat::ui {
namespace {

namespace style = recalc::style;

constexpr int kButtonSetMask = 0x7;
constexpr int kIconMask = 0x70;
constexpr int kExclamation = 48;  // no message of the system uses it; the platform offers it

QString FromStd(const std::string& text) { return QString::fromStdString(text); }

QMessageBox::Icon IconOf(int messageStyle) {
  switch (messageStyle & kIconMask) {
    case 0: return QMessageBox::NoIcon;
    case style::kCritical: return QMessageBox::Critical;
    case style::kQuestion: return QMessageBox::Question;
    case kExclamation: return QMessageBox::Warning;
    case style::kInformation: return QMessageBox::Information;
  }
  throw std::invalid_argument("message style " + std::to_string(messageStyle) +
                              " has an icon the window does not know");
}

}  // namespace

std::unique_ptr<QMessageBox> BuildMessageBox(QWidget* parent, const std::string& text, int style,
                                             const std::optional<std::string>& title) {
  auto box = std::make_unique<QMessageBox>(parent);
  box->setWindowTitle(FromStd(title.value_or(std::string(recalc::kApplicationTitle))));
  box->setTextFormat(Qt::PlainText);  // the text's line feeds are its lines
  box->setText(FromStd(text));
  box->setIcon(IconOf(style));
  switch (style & kButtonSetMask) {
    case style::kOkOnly: box->setDefaultButton(box->addButton(QMessageBox::Ok)); break;
    case style::kYesNo: {
      QPushButton* yes = box->addButton(QMessageBox::Yes);
      QPushButton* no = box->addButton(QMessageBox::No);
      box->setDefaultButton(style & style::kSecondButtonDefault ? no : yes);
      box->setEscapeButton(no);
      break;
    }
    default:
      throw std::invalid_argument("message style " + std::to_string(style) +
                                  " has a button set the window does not offer");
  }
  return box;
}

int AnswerOf(const QMessageBox& box) {
  switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Yes: return recalc::kAnswerYes;
    case QMessageBox::No: return recalc::kAnswerNo;
    default: return recalc::kAnswerOk;
  }
}

std::unique_ptr<QInputDialog> BuildPrompt(QWidget* parent, const std::string& text, const std::string& title,
                                          const std::string& defaultText) {
  auto prompt = std::make_unique<QInputDialog>(parent);
  prompt->setInputMode(QInputDialog::TextInput);
  prompt->setWindowTitle(FromStd(title));
  prompt->setLabelText(FromStd(text));
  for (QLabel* label : prompt->findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
  prompt->setTextValue(FromStd(defaultText));
  return prompt;
}

}  // namespace quellat::ui
