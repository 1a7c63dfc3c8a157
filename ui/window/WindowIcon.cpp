#include "ui/window/WindowIcon.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygon>

namespace quellat::ui {
namespace {

constexpr int kSide = 32;
constexpr int kQuarter = kSide / 2;

const QList<QRgb> kSixteenColours = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
};

QBrush RedAndYellowChecks() {
  QImage checks(2, 2, QImage::Format_RGB32);
  checks.setPixel(0, 0, qRgb(255, 0, 0));
  checks.setPixel(1, 1, qRgb(255, 0, 0));
  checks.setPixel(1, 0, qRgb(255, 255, 0));
  checks.setPixel(0, 1, qRgb(255, 255, 0));
  return QBrush(checks);
}

// The top-left quarter: the arrow to the top-left corner. Its shaft runs past the
// quarter's inner edges and is cut there, so the four mirrored quarters join in the centre.
QImage TopLeftQuarter() {
  QImage quarter(kQuarter, kQuarter, QImage::Format_RGB32);
  quarter.fill(Qt::black);
  QPainter painter(&quarter);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(Qt::white, 1));
  painter.setBrush(RedAndYellowChecks());
  // The head's right angle sits in the corner; its long side crosses the shaft.
  painter.drawPolygon(QPolygon({{0, 0}, {11, 0}, {7, 4}, {19, 16}, {16, 19}, {4, 7}, {0, 11}}));
  return quarter;
}

}  // namespace

QImage WindowIconImage() {
  const QImage quarter = TopLeftQuarter();
  QImage icon(kSide, kSide, QImage::Format_RGB32);
  QPainter painter(&icon);
  painter.drawImage(0, 0, quarter);
  painter.drawImage(kQuarter, 0, quarter.mirrored(true, false));
  painter.drawImage(0, kQuarter, quarter.mirrored(false, true));
  painter.drawImage(kQuarter, kQuarter, quarter.mirrored(true, true));
  painter.end();
  return icon.convertToFormat(QImage::Format_Indexed8, kSixteenColours,
                              Qt::ThresholdDither | Qt::AvoidDither);
}

QIcon WindowIcon() { return QIcon(QPixmap::fromImage(WindowIconImage())); }

}  // namespace quellat::ui
