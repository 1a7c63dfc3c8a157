#include "apps/quellat-recalc/ProgressLine.h"

#include <ostream>

#include "recalc/RunSummary.h"

namespace quellat::apps {
namespace {

constexpr const char* kEraseLine = "\r\033[K";  // to the line's start, then erase to its end

// Seconds while they count, minutes beyond a minute and a half.
std::string TimeLeftText(std::chrono::seconds left) {
  if (left.count() < 90) return std::to_string(left.count()) + " s";
  return std::to_string((left.count() + 30) / 60) + " min";
}

}  // namespace

std::string ProgressText(const recalc::RunProgress& progress) {
  std::string text = recalc::CountText(progress.membersDone) + " of " +
                     recalc::CountText(progress.membersSelected) + " members";
  if (progress.timeLeft) text += ", about " + TimeLeftText(*progress.timeLeft) + " left";
  return text;
}

std::string LockWaitText(std::string_view fileName) {
  return "waiting for " + std::string(fileName) + ", locked by another program";
}

ProgressLine::ProgressLine(std::ostream& terminal, bool enabled) : terminal_(terminal), enabled_(enabled) {}

void ProgressLine::Show(std::string text) {
  text_ = std::move(text);
  Redraw();
}

void ProgressLine::Clear() {
  if (!shown_) return;
  terminal_ << kEraseLine << std::flush;
  shown_ = false;
}

void ProgressLine::Redraw() {
  if (!enabled_ || text_.empty()) return;
  terminal_ << kEraseLine << text_ << std::flush;
  shown_ = true;
}

void ProgressLine::End() {
  Clear();
  text_.clear();
}

}  // namespace quellat::apps
