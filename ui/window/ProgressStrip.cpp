/*
 * Keeps the text and the fill of a one-line strip and paints both. The public methods set their
 * state and pass the new text to SetText, which renews the tooltip, schedules a repaint and emits
 * textChanged. An empty filled_ means no bar at all, while 0.0 means a bar with nothing filled
 * yet. BeginRun has to come before a run's progress, because it clears the stop flag and the
 * figures of the run before.
 */
#include "ui/window/ProgressStrip.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "recalc/RunSummary.h"
#include "ui/window/QtText.h"

namespace quellat::ui {
namespace {

// Darker than the client area around it, so that the strip shows as a groove; the bar
// in the navy of a classic progress bar. White text reads on both.
const QColor kGroove(72, 0, 0);
const QColor kBar(0, 0, 128);
constexpr int kTextMargin = 4;

}  // namespace

ProgressStrip::ProgressStrip(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);  // the groove covers the whole strip
  hide();
}

void ProgressStrip::BeginRun(bool preview) {
  progress_.reset();
  preview_ = preview;
  stopping_ = false;
  attention_ = false;
  detail_.clear();
  filled_ = 0;
  SetResultShown(false);
  SetText(preview ? "Preview: starting" : "Starting");
  show();
}

void ProgressStrip::ShowProgress(const recalc::RunProgress& progress) {
  progress_ = progress;
  // With 30 of 120 members done this is 0.25. No members selected gives 0.0 instead of a division
  // by zero, and the clamp keeps the bar inside the strip if the count done passes the count
  // selected.
  filled_ = progress.membersSelected > 0
                ? std::clamp(static_cast<double>(progress.membersDone) / progress.membersSelected, 0.0, 1.0)
                : 0.0;
  // Once a stop is asked for, the strip says so until the run has stopped.
  if (!stopping_)
    SetText(FromStd((preview_ ? "Preview: " : "") + recalc::ProgressText(progress, LocaleNumberForm())));
  else
    update();
}

void ProgressStrip::ShowLockWait(const QString& fileName) {
  SetText(QString::fromStdString(recalc::LockWaitText(fileName.toStdString())));
}

void ProgressStrip::ShowStopping() {
  stopping_ = true;
  SetText("Stopping after this member...");
}

void ProgressStrip::ShowUndoProgress(const UndoProgress& progress) {
  filled_ = progress.batches > 0 ? static_cast<double>(progress.batchesDone) / progress.batches : 0.0;
  SetText(FromStd(UndoProgressText(progress, LocaleNumberForm())));
  show();
}

void ProgressStrip::ShowResult(const QString& text, bool attention, const QString& detail) {
  filled_.reset();
  stopping_ = false;
  attention_ = attention;
  // Set before SetText, which works out the tooltip from it.
  detail_ = detail;
  SetResultShown(true);
  SetText(text);
  show();
}

void ProgressStrip::ShowNote(const QString& text, bool attention) {
  filled_.reset();
  detail_.clear();
  attention_ = attention;
  SetText(text);
  show();
}

void ProgressStrip::SetResultShown(bool shown) {
  resultShown_ = shown;
  setCursor(shown ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ProgressStrip::mousePressEvent(QMouseEvent* event) {
  // Taken, so that the release comes here too.
  if (resultShown_ && event->button() == Qt::LeftButton)
    event->accept();
  else
    QWidget::mousePressEvent(event);
}

void ProgressStrip::mouseReleaseEvent(QMouseEvent* event) {
  // A press that is dragged off the strip before the release is no click, as with an ordinary
  // button.
  if (resultShown_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    emit clicked();
}

void ProgressStrip::SetText(const QString& text) {
  text_ = text;
  UpdateToolTip();
  update();
  emit textChanged(text_);
}

// Takes both margins off the width, matching the rectangle paintEvent draws in: a strip 200 pixels
// wide leaves 192 for the text.
QString ProgressStrip::ShownText() const {
  return fontMetrics().elidedText(text_, Qt::ElideRight, width() - 2 * kTextMargin);
}

void ProgressStrip::UpdateToolTip() {
  setToolTip(!detail_.isEmpty() ? detail_ : ShownText() == text_ ? QString() : text_);
}

// A new width changes where the text is cut, so the tooltip may have to appear or go.
void ProgressStrip::resizeEvent(QResizeEvent*) { UpdateToolTip(); }

void ProgressStrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // WA_OpaquePaintEvent stops Qt from clearing the background first, so without this fill old
  // pixels would stay behind the text.
  painter.fillRect(rect(), kGroove);
  if (filled_) {
    QRect bar = rect();
    // A fill of 0.25 on a strip 200 pixels wide gives a bar of 50.
    bar.setWidth(qRound(width() * *filled_));
    painter.fillRect(bar, kBar);
  }
  painter.setPen(attention_ ? QColor(255, 255, 0) : QColor(Qt::white));
  painter.drawText(rect().adjusted(kTextMargin, 0, -kTextMargin, 0),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, ShownText());
}

}  // namespace quellat::ui
