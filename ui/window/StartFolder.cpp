#include "ui/window/StartFolder.h"

#include <QDir>

#include "recalc/MessageText.h"

namespace quellat::ui {

std::optional<std::string> EnterStartFolder(const QStringList& arguments) {
  if (arguments.size() > 1)
    return recalc::JoinLines({"Usage: quellat [DIR]", "",
                              "DIR is the folder holding master2.mdb and daily.mdb; without it",
                              "Quellat works in the folder it is started in."});
  if (arguments.isEmpty() || QDir::setCurrent(arguments.front())) return std::nullopt;
  return "Quellat cannot work in the folder \"" + QDir::toNativeSeparators(arguments.front()).toStdString() +
         "\": it does not exist, is no folder, or may not be entered.";
}

}  // namespace quellat::ui
