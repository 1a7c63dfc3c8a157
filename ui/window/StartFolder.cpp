/*
 * Settles which folder the process works in and keeps one path in the user's settings between
 * sessions. EnterStartFolder makes its choice by changing the current directory and returns text
 * only when it refuses. It reads the remembered path but does not store the one it enters; that
 * takes a separate call to RememberFolder.
 */
#include "ui/window/StartFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include "ledger/RecordLayouts.h"
#include "ledger/StoreChoice.h"
#include "recalc/MessageText.h"
#include "ui/window/QtText.h"

namespace quellat::ui {
namespace {

constexpr char kFolderKey[] = "folder";

QSettings Settings() { return QSettings("Quellat", "quellat"); }

// A directory that bears the name does not count.
bool IsFile(const QDir& folder, std::string_view name) {
  return QFileInfo(folder.filePath(FromStd(name))).isFile();
}

}  // namespace

bool HoldsBillingFiles(const QString& folder) {
  const QDir dir(folder);
  // One database without the other is not enough, while the settings file suffices alone.
  return (IsFile(dir, ledger::kMasterFile) && IsFile(dir, ledger::kDailyFile)) ||
         IsFile(dir, ledger::kStoreSettingsFile);
}

QString RememberedFolder() { return Settings().value(kFolderKey).toString(); }

void RememberFolder(const QString& folder) {
  // The path is made absolute because a relative one would change its meaning with the current
  // directory: "data" kept while in /srv is stored as /srv/data.
  QSettings settings = Settings();
  if (folder.isEmpty())
    settings.remove(kFolderKey);
  else
    settings.setValue(kFolderKey, QDir(folder).absolutePath());
}

std::optional<std::string> EnterStartFolder(const QStringList& arguments) {
  if (arguments.size() > 1)
    return recalc::JoinLines({"Usage: quellat [DIR]", "",
                              "DIR is the folder holding master2.mdb and daily.mdb; without it",
                              "Quellat works in the folder it is started in when that holds them,",
                              "else in the folder it last worked on."});
  if (arguments.isEmpty()) {
    if (HoldsBillingFiles(QDir::currentPath())) return std::nullopt;
    const QString remembered = RememberedFolder();
    // Checked again, since the folder may have been moved or emptied since it was remembered.
    if (!remembered.isEmpty() && HoldsBillingFiles(remembered)) QDir::setCurrent(remembered);
    return std::nullopt;
  }
  const QFileInfo given(arguments.front());
  // A billing file handed over by a file manager stands for its folder.
  const QString folder =
      given.isFile() && given.fileName().endsWith(".mdb") ? given.absolutePath() : arguments.front();
  // A folder given by the operator is entered whether or not it holds billing files.
  if (QDir::setCurrent(folder)) return std::nullopt;
  return "Quellat cannot work in the folder \"" + QDir::toNativeSeparators(arguments.front()).toStdString() +
         "\": it does not exist, is no folder, or may not be entered.";
}

}  // namespace quellat::ui
