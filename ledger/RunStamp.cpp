/*
 * Asks the system anew at each call for the clock, the user and the machine's name, keeping no
 * state between calls.
 */
#include "ledger/RunStamp.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <ctime>

namespace quellat::ledger {

std::string LocalTimeNow() { return LocalTimeDaysAgo(0); }

std::string LocalTimeDaysAgo(int days) {
  const std::time_t now = std::time(nullptr) - static_cast<std::time_t>(days) * 24 * 60 * 60;
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string UserName() {
  if (const char* user = std::getenv("USER"); user && *user) return user;
  // USER wins even where it differs from the effective user; an id without an account entry is
  // given as its number.
  if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name) return entry->pw_name;
  return std::to_string(geteuid());
}

std::string ThisHost() {
  std::array<char, 256> name{};
  if (gethostname(name.data(), name.size() - 1) != 0) return {};
  return name.data();
}

}  // namespace quellat::ledger
