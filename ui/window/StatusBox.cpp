/*
 * Draws text inside a sunken, read-only line edit panel without being a line edit. setText only
 * stores the text and schedules a paint, and paintEvent does the drawing, so several writes
 * between two paints cost one drawing.
 */
#include "ui/window/StatusBox.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace quellat::ui {
namespace {

// The margins a line edit keeps between its frame and its text.
constexpr int kHorizontalMargin = 2;
constexpr int kVerticalMargin = 1;

}  // namespace

StatusBox::StatusBox(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);  // the panel covers the whole box
}

void StatusBox::setText(const QString& text) {
  // An unchanged text causes neither a repaint nor a signal.
  if (text == text_) return;
  text_ = text;
  update();
  // Sent after text_ is set, so a slot that calls text() gets the new value.
  emit textChanged(text_);
}

QSize StatusBox::sizeHint() const {
  const QFontMetrics metrics = fontMetrics();
  // Counts the frame on both sides. With an "x" 7 pixels wide and a frame of 2, the width is 7 *
  // 17 + 4 + 4 = 127.
  const int frame = 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
  return {metrics.horizontalAdvance(QLatin1Char('x')) * 17 + frame + 2 * kHorizontalMargin,
          metrics.height() + frame + 2 * kVerticalMargin};
}

void StatusBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOptionFrame panel;
  panel.initFrom(this);
  panel.rect = rect();
  panel.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, this);
  panel.midLineWidth = 0;
  panel.state |= QStyle::State_Sunken | QStyle::State_ReadOnly;
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);

  const QRect contents =
      style()
          ->subElementRect(QStyle::SE_LineEditContents, &panel, this)
          .adjusted(kHorizontalMargin, kVerticalMargin, -kHorizontalMargin, -kVerticalMargin);
  painter.setPen(palette().color(QPalette::Text));
  painter.drawText(contents, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
}

}  // namespace quellat::ui
