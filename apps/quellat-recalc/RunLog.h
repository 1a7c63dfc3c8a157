#pragma once

#include <string>

namespace quellat::apps {

// How a run ended, for the line a scheduled run leaves behind.
enum class LogLevel { Done, Warning, Failed };

// Tells one run, preview or undo in one line: to syslog (the journal of systemd), as
// quellat-recalc with its pid, and appended to `logFile` too when one is named, with the
// time in front. Returns the reason when the file could not be written, else the empty
// text; syslog gives no answer to check.
std::string LogRun(LogLevel level, const std::string& line, const std::string& logFile);

}  // namespace quellat::apps
