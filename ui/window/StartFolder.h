#pragma once

#include <QStringList>
#include <optional>
#include <string>

namespace quellat::ui {

// `quellat [DIR]`: `arguments` are the program's arguments after its name, Qt's own taken
// out. Enters DIR when one is given. Gives what to tell the operator when the arguments
// cannot be followed (more than one, or a folder that cannot be entered); none when the
// program may go on, in DIR or in the folder it was started in.
std::optional<std::string> EnterStartFolder(const QStringList& arguments);

}  // namespace quellat::ui
