#include "band_waterfall_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace {
const QColor kCarrier(255, 40, 40);
const QColor kBandwidth(255, 255, 255, 60);
const QColor kBandwidthEdge(255, 255, 255, 140);
const QColor kRulerBack(32, 32, 32);
const QColor kRulerText(220, 220, 220);

// A tick step of 1, 2 or 5 times a power of ten, so that ticks stand at
// least minPixels apart.
double TickStep(double hzPerPixel, int minPixels) {
  const double least = hzPerPixel * minPixels;
  double step = std::pow(10.0, std::floor(std::log10(least)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (step * m >= least) return step * m;
  }
  return step * 10;
}
}  // namespace

BandWaterfallView::BandWaterfallView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::CrossCursor);
  setAccessibleName(tr("Waterfall"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  ApplyScale();
}

bool BandWaterfallView::SetBand(double lowHz, double highHz) {
  if (lowHz == bandLow_ && highHz == bandHigh_) return false;
  const double span = waterfall_.scale().spanHz;
  const bool full = span >= bandHigh_ - bandLow_;
  bandLow_ = lowHz;
  bandHigh_ = highHz;
  if (full) waterfall_.SetScale(lowHz, highHz - lowHz);
  ApplyScale();
  return true;
}

void BandWaterfallView::SetSpan(double spanHz) {
  const WaterfallScale s = ScaleAround(centre_, spanHz, bandLow_, bandHigh_, width());
  waterfall_.SetScale(s.firstHz, s.spanHz);
  ApplyScale();
}

void BandWaterfallView::SetCentre(double hz) {
  centre_ = hz;
  ApplyScale();
}

void BandWaterfallView::ApplyScale() {
  const WaterfallScale s = ScaleAround(centre_, waterfall_.scale().spanHz, bandLow_, bandHigh_, width());
  centre_ = s.firstHz + s.spanHz / 2;
  waterfall_.SetScale(s.firstHz, s.spanHz);
  DrawRuler();
  DrawMarks();
  update();
}

void BandWaterfallView::SetCarrier(double hz, double bandwidthHz) {
  if (hz == carrier_ && bandwidthHz == bandwidth_) return;
  carrier_ = hz;
  bandwidth_ = bandwidthHz;
  DrawRuler();
  DrawMarks();
  update();
}

void BandWaterfallView::DrawRuler() {
  const int w = std::max(1, width());
  if (ruler_.width() != w) ruler_ = QImage(w, kRulerHeight, QImage::Format_RGB32);
  ruler_.fill(kRulerBack);
  const WaterfallScale& s = waterfall_.scale();
  QPainter p(&ruler_);
  QFont font = p.font();
  font.setPixelSize(10);
  p.setFont(font);
  p.setPen(kRulerText);
  const double step = TickStep(s.HzPerPixel(), 60);
  for (double hz = std::ceil(s.firstHz / step) * step; hz < s.firstHz + s.spanHz; hz += step) {
    const int x = s.XAt(hz);
    p.drawLine(x, kRulerHeight - 5, x, kRulerHeight - 1);
    p.drawText(QRect(x - 30, 0, 60, kRulerHeight - 5), Qt::AlignCenter, QString::number(std::lround(hz)));
  }
  if (carrier_ >= 0 && s.Shows(carrier_)) {
    const int left = s.XAt(carrier_ - bandwidth_ / 2);
    const int right = s.XAt(carrier_ + bandwidth_ / 2);
    p.fillRect(QRect(left, kRulerHeight - 4, std::max(1, right - left + 1), 4), kCarrier);
  }
}

void BandWaterfallView::DrawMarks() {
  const WaterfallScale& s = waterfall_.scale();
  const int h = std::max(1, height() - kRulerHeight);
  if (carrier_ < 0 || !s.Shows(carrier_)) {
    marks_ = QImage();
    return;
  }
  const int left = s.XAt(carrier_ - bandwidth_ / 2);
  const int right = s.XAt(carrier_ + bandwidth_ / 2);
  const int centre = s.XAt(carrier_);
  marksX_ = left;
  marks_ = QImage(right - left + 1, h, QImage::Format_ARGB32_Premultiplied);
  marks_.fill(Qt::transparent);
  QPainter p(&marks_);
  p.fillRect(marks_.rect(), kBandwidth);
  p.setPen(kBandwidthEdge);
  if (right > left) {
    p.drawLine(0, 0, 0, h - 1);
    p.drawLine(right - left, 0, right - left, h - 1);
  }
  p.setPen(kCarrier);
  p.drawLine(centre - left, 0, centre - left, h - 1);
}

void BandWaterfallView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, ruler_);
  p.drawImage(0, kRulerHeight, waterfall_.image());
  if (!marks_.isNull()) p.drawImage(marksX_, kRulerHeight, marks_);
}

void BandWaterfallView::resizeEvent(QResizeEvent*) {
  waterfall_.Resize(width(), std::max(1, height() - kRulerHeight));
  ApplyScale();
}

void BandWaterfallView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int x = static_cast<int>(event->position().x());
  if (x < 0 || x >= width()) return;
  emit tuneRequested(HzAtWidgetX(x));
}

void BandWaterfallView::mouseMoveEvent(QMouseEvent* event) {
  emit pointerAt(HzAtWidgetX(static_cast<int>(event->position().x())));
}
