#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>

namespace quellat::ui {

// True when `folder` holds the billing files (master2.mdb and daily.mdb) or a quellat.ini
// that names their server.
bool HoldsBillingFiles(const QString& folder);

// The folder the window last worked on with its billing files, as the user's settings
// keep it (QSettings "Quellat", "quellat"); empty when none is kept.
QString RememberedFolder();
// Keeps `folder`; the empty text forgets the one kept.
void RememberFolder(const QString& folder);

// `quellat [DIR]`: `arguments` are the program's arguments after its name, Qt's own taken
// out. Enters the folder the window is to work on: DIR when one is given (a file given
// names its folder, as a file manager hands one over); else the working folder when it
// holds the billing files; else the remembered folder, when it still holds them; else
// the working folder stays. Gives what to tell the operator when the arguments cannot be
// followed (more than one, or a folder that cannot be entered); none when the program may
// go on.
std::optional<std::string> EnterStartFolder(const QStringList& arguments);

}  // namespace quellat::ui
