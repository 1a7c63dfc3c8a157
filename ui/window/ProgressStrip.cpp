#include "ui/window/ProgressStrip.h"

#include "recalc/RunSummary.h"

#include <QPainter>
#include <algorithm>

#include "ui/window/WindowTexts.h"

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

void ProgressStrip::BeginRun(const QString& text) {
  progress_.reset();
  filled_ = 0;
  SetText(text);
  show();
}

void ProgressStrip::ShowProgress(const recalc::RunProgress& progress) {
  progress_ = progress;
  filled_ = progress.membersSelected > 0
                ? std::clamp(static_cast<double>(progress.membersDone) / progress.membersSelected, 0.0, 1.0)
                : 0.0;
  SetText(QString::fromStdString(recalc::ProgressText(progress)));
}

void ProgressStrip::ShowLockWait(const QString& fileName) {
  SetText(QString::fromStdString(recalc::LockWaitText(fileName.toStdString())));
}

void ProgressStrip::ShowResult(const QString& text) {
  filled_.reset();
  SetText(text);
  show();
}

void ProgressStrip::SetText(const QString& text) {
  text_ = text;
  UpdateToolTip();
  update();
  emit textChanged(text_);
}

QString ProgressStrip::ShownText() const {
  return fontMetrics().elidedText(text_, Qt::ElideRight, width() - 2 * kTextMargin);
}

void ProgressStrip::UpdateToolTip() { setToolTip(ShownText() == text_ ? QString() : text_); }

void ProgressStrip::resizeEvent(QResizeEvent*) { UpdateToolTip(); }

void ProgressStrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kGroove);
  if (filled_) {
    QRect bar = rect();
    bar.setWidth(qRound(width() * *filled_));
    painter.fillRect(bar, kBar);
  }
  painter.setPen(Qt::white);
  painter.drawText(rect().adjusted(kTextMargin, 0, -kTextMargin, 0),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, ShownText());
}

}  // namespace quellat::ui
