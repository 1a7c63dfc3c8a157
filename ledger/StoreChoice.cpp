/*
 * Turns a settings file of [section] and key=value lines into a StoreChoice. ReadStoreChoice
 * checks what the path is and who may change it before it reads a line, then gathers the settings
 * by section and key, and only after the last line picks out those it knows, so sections may come
 * in any order. A missing file gives the default choice; a check that fails throws StoreError, so
 * the caller gets a complete choice or none.
 */
#include "ledger/StoreChoice.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <map>

#include "ledger/StoreError.h"

namespace quellat::ledger {
namespace {

// The result is a view into `text`, so the caller's string must outlive it.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::string Lower(std::string_view text) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The settings name the servers a password is sent to: only the user, root, or whoever
// keeps the billing files may have written them.
void CheckSettingsOwner(const std::string& fileName, const struct stat& settings) {
  struct stat daily {};
  // Looked up in the working directory. Without the file, `billing` is false and the allowances
  // for its group and owner below fall away, which leaves the stricter rule.
  const bool billing = stat("daily.mdb", &daily) == 0;
  const auto refuse = [&](const std::string& why, const std::string& mend) {
    throw StoreError(kMisuse, Quoted(fileName) + " " + why +
                                  ": its connections could send a password to any server, so it is not "
                                  "read (" +
                                  mend + ")");
  };
  if (settings.st_mode & S_IWOTH) refuse("may be changed by every user", "chmod o-w " + fileName);
  // With mode 0664 the file passes when its group is that of daily.mdb and is refused for any
  // other group.
  if ((settings.st_mode & S_IWGRP) && !(billing && daily.st_gid == settings.st_gid))
    refuse("may be changed by a group other than the billing files'", "chmod g-w " + fileName);
  if (settings.st_uid != geteuid() && settings.st_uid != 0 && !(billing && daily.st_uid == settings.st_uid))
    refuse("belongs to another user (uid " + std::to_string(settings.st_uid) + ")",
           "give it to the user who runs Quellat or who keeps the billing files");
}

int WholeSetting(const std::string& fileName, const std::string& key, const std::string& value, int least,
                 int most) {
  int number = 0;
  // The number must fill the whole value: "30s" stops at the s and is refused, as are an empty
  // value and one too large for an int.
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end != value.data() + value.size() || number < least || number > most)
    throw StoreError(kError, Quoted(fileName) + " gives " + key + "=" + value +
                                 "; it takes a whole number from " + std::to_string(least) + " to " +
                                 std::to_string(most));
  return number;
}

}  // namespace

StoreChoice ReadStoreChoice(const std::string& fileName) {
  struct stat status {};
  // lstat looks at the name itself, so a link is seen as a link and refused below instead of being
  // followed.
  if (lstat(fileName.c_str(), &status) != 0) {
    if (errno == ENOENT) return {};
    throw StoreError(kCannotOpen, Quoted(fileName) + " cannot be looked at: " + std::strerror(errno));
  }
  if (!S_ISREG(status.st_mode))
    throw StoreError(kCannotOpen, Quoted(fileName) + " is no plain file (" +
                                      (S_ISDIR(status.st_mode)   ? "a folder"
                                       : S_ISLNK(status.st_mode) ? "a link"
                                                                 : "something else") +
                                      "); the settings are read from a file of that name");
  CheckSettingsOwner(fileName, status);
  std::ifstream file(fileName);
  if (!file) throw StoreError(kCannotOpen, Quoted(fileName) + " cannot be read: " + std::strerror(errno));
  // section -> key -> value, names in lower case
  std::map<std::string, std::map<std::string, std::string>> sections;
  std::string section;
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    // A view into `line`, which the next getline overwrites; whatever is kept must be copied into
    // a string.
    const std::string_view text = Trimmed(line);
    auto refuse = [&](const std::string& why) {
      throw StoreError(kError, "\"" + fileName + "\" line " + std::to_string(number) + ": " + why);
    };
    // A mark counts only at the start of a line, since a value may itself hold ';'.
    if (text.empty() || text.front() == ';' || text.front() == '#') continue;
    if (text.front() == '[') {
      if (text.back() != ']') refuse("a section's name ends with \"]\"");
      section = Lower(Trimmed(text.substr(1, text.size() - 2)));
      // Records the section even when no setting follows, so that an empty [daily] is refused
      // below for its missing connection and not taken as absent.
      sections[section];
      continue;
    }
    // Splits at the first '=' only: "connection=DSN=a;UID=b" gives the key "connection" and the
    // value "DSN=a;UID=b". A key repeated in its section keeps the last value.
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) refuse("a setting is written key=value");
    if (section.empty()) refuse("a setting belongs under [master2], [daily], [server] or [journal]");
    sections[section][Lower(Trimmed(text.substr(0, equals)))] = std::string(Trimmed(text.substr(equals + 1)));
  }
  // The loop ends alike at the end of the file and on a failed read; bad() tells the failure
  // apart, so half a file is not taken for the whole.
  if (file.bad())
    throw StoreError(kCannotOpen, Quoted(fileName) + " cannot be read: " + std::strerror(errno));
  StoreChoice choice;
  for (const char* name : {"master2", "daily"}) {
    const auto found = sections.find(name);
    if (found == sections.end()) continue;
    const auto connection = found->second.find("connection");
    if (connection == found->second.end() || connection->second.empty())
      throw StoreError(kError, "\"" + fileName + "\" gives [" + name + "] no connection=");
    (std::string_view(name) == "master2" ? choice.master : choice.daily) = connection->second;
  }
  if (const auto server = sections.find("server"); server != sections.end())
    if (const auto timeout = server->second.find("timeout"); timeout != server->second.end())
      choice.serverTimeout =
          std::chrono::seconds(WholeSetting(fileName, "timeout", timeout->second, 1, 3600));
  if (const auto journal = sections.find("journal"); journal != sections.end())
    if (const auto keep = journal->second.find("keep_days"); keep != journal->second.end())
      choice.journalKeepDays = WholeSetting(fileName, "keep_days", keep->second, 1, 36500);
  // Both connections or neither pass; one alone is refused.
  if (choice.master.has_value() != choice.daily.has_value())
    throw StoreError(kError, "\"" + fileName + "\" names a connection for [" +
                                 (choice.master ? "master2" : "daily") + "] but none for [" +
                                 (choice.master ? "daily" : "master2") +
                                 "]: name both, the same database or two");
  return choice;
}

}  // namespace quellat::ledger
