#include "ledger/StoreChoice.h"

#include <cctype>
#include <fstream>
#include <map>

#include "ledger/StoreError.h"

namespace quellat::ledger {
namespace {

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

}  // namespace

StoreChoice ReadStoreChoice(const std::string& fileName) {
  std::ifstream file(fileName);
  if (!file) return {};
  // section -> key -> value, names in lower case
  std::map<std::string, std::map<std::string, std::string>> sections;
  std::string section;
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    const std::string_view text = Trimmed(line);
    auto refuse = [&](const std::string& why) {
      throw StoreError(kError, "\"" + fileName + "\" line " + std::to_string(number) + ": " + why);
    };
    if (text.empty() || text.front() == ';' || text.front() == '#') continue;
    if (text.front() == '[') {
      if (text.back() != ']') refuse("a section's name ends with \"]\"");
      section = Lower(Trimmed(text.substr(1, text.size() - 2)));
      sections[section];
      continue;
    }
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) refuse("a setting is written key=value");
    if (section.empty()) refuse("a setting belongs under [master2] or [daily]");
    sections[section][Lower(Trimmed(text.substr(0, equals)))] = std::string(Trimmed(text.substr(equals + 1)));
  }
  StoreChoice choice;
  for (const char* name : {"master2", "daily"}) {
    const auto found = sections.find(name);
    if (found == sections.end()) continue;
    const auto connection = found->second.find("connection");
    if (connection == found->second.end() || connection->second.empty())
      throw StoreError(kError, "\"" + fileName + "\" gives [" + name + "] no connection=");
    (std::string_view(name) == "master2" ? choice.master : choice.daily) = connection->second;
  }
  if (choice.master.has_value() != choice.daily.has_value())
    throw StoreError(kError, "\"" + fileName + "\" names a connection for [" +
                                 (choice.master ? "master2" : "daily") + "] but none for [" +
                                 (choice.master ? "daily" : "master2") +
                                 "]: name both, the same database or two");
  return choice;
}

}  // namespace quellat::ledger
