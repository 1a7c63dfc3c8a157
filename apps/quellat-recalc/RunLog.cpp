/*
 * Hands one line to syslog and then, when a log file is named, appends it there behind the time,
 * the program's name and its pid; only the file's outcome reaches the caller.
 */
#include "apps/quellat-recalc/RunLog.h"

#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>

#include "apps/quellat-recalc/Diagnostic.h"

namespace quellat::apps {
namespace {

int PriorityOf(LogLevel level) {
  switch (level) {
    case LogLevel::Done: return LOG_INFO;
    case LogLevel::Warning: return LOG_WARNING;
    case LogLevel::Failed: break;
  }
  return LOG_ERR;
}

const char* LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Done: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Failed: break;
  }
  return "error";
}

}  // namespace

std::string LogRun(LogLevel level, const std::string& line, const std::string& logFile) {
  // openlog may keep this pointer instead of copying the text, so the string has to outlive
  // closelog.
  const std::string ident(kProgramName);
  openlog(ident.c_str(), LOG_PID, LOG_USER);
  syslog(PriorityOf(level), "%s", line.c_str());
  closelog();
  if (logFile.empty()) return {};

  char when[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  // A stream reports no reason of its own. Clearing errno keeps an older failure from being given
  // as the reason; if it is still 0 afterwards, the general text stands in.
  errno = 0;
  std::ofstream out(logFile, std::ios::app);
  if (out.is_open())
    out << when << ' ' << ident << '[' << ::getpid() << "] " << LevelName(level) << ": " << line << '\n'
        << std::flush;
  if (out.is_open() && out) return {};
  return errno ? std::strerror(errno) : "it cannot be written";
}

}  // namespace quellat::apps
