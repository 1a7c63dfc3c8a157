/*
 * Keeps one terminal line up to date: Show and Redraw write it, Clear erases it but keeps the
 * text, and End drops the text too, so that Redraw does nothing until the next Show.
 */
#include "apps/quellat-recalc/ProgressLine.h"

#include <ostream>

#include "recalc/RunSummary.h"

namespace quellat::apps {
namespace {

constexpr const char* kEraseLine = "\r\033[K";  // to the line's start, then erase to its end

}  // namespace

ProgressLine::ProgressLine(std::ostream& terminal, bool enabled) : terminal_(terminal), enabled_(enabled) {}

void ProgressLine::Show(std::string text) {
  text_ = std::move(text);
  Redraw();
}

void ProgressLine::Clear() {
  // Without this a disabled line would still write the erase sequence.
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
