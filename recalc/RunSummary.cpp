#include "recalc/RunSummary.h"

#include <cstdio>

namespace quellat::recalc {
namespace {

std::string Counted(std::int64_t count, const std::string& one, const std::string& many) {
  return CountText(count) + " " + (count == 1 ? one : many);
}

std::string SecondsText(std::chrono::milliseconds taken) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(taken.count()) / 1000.0);
  return text;
}

}  // namespace

std::string CountText(std::int64_t count) {
  const std::string digits = std::to_string(count < 0 ? -count : count);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return (count < 0 ? "-" : "") + text;
}

std::string SummaryText(const RunSummary& summary) {
  std::string text = summary.preview ? "Preview, nothing written: " : "";
  text += Counted(summary.membersProcessed, "member", "members") + " processed";
  if (summary.stopped) text += " of " + CountText(summary.membersSelected);
  text += ", " + Counted(summary.balancesChanged, "balance", "balances") + " changed";
  text += ", balance forward " + summary.balfwdBefore.ToText() + " before and " +
          summary.balfwdAfter.ToText() + " after";
  text += ", " + Counted(summary.entriesRewritten, "entry", "entries") + " rewritten";
  text += ", " + Counted(summary.warnings, "warning", "warnings");
  text += ", " + Counted(summary.membersLeft, "member", "members") + " left for another program's change";
  text += ", in " + SecondsText(summary.taken) + ".";
  return text;
}

std::string StoppedRunText(const RunSummary& summary) {
  const std::int64_t untouched = summary.membersSelected - summary.membersStored;
  if (summary.preview)
    return "The preview was stopped after " + CountText(summary.membersProcessed) + " of " +
           CountText(summary.membersSelected) + " members. Nothing was written.";
  return "The run was stopped after " + CountText(summary.membersStored) + " of " +
         CountText(summary.membersSelected) + " members: their results are stored, the other " +
         CountText(untouched) + " are untouched. Running again finishes the run.";
}

std::string ProgressText(const RunProgress& progress) {
  std::string text =
      CountText(progress.membersDone) + " of " + CountText(progress.membersSelected) + " members";
  if (progress.timeLeft && progress.membersDone < progress.membersSelected)
    text += ", about " + TimeLeftText(*progress.timeLeft) + " left";
  return text;
}

std::string TimeLeftText(std::chrono::seconds left) {
  using namespace std::chrono;
  if (left < minutes(1)) return std::to_string(left.count()) + " s";
  // Past a minute the seconds are noise: rounded to the nearest minute.
  const minutes rounded = duration_cast<minutes>(left + seconds(30));
  if (rounded < hours(1)) return std::to_string(rounded.count()) + " min";
  return std::to_string(duration_cast<hours>(rounded).count()) + " h " +
         std::to_string((rounded % hours(1)).count()) + " min";
}

std::string LockWaitText(std::string_view fileName) {
  return "waiting for " + std::string(fileName) + ", locked by another program";
}

}  // namespace quellat::recalc
