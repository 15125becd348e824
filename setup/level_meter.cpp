#include "level_meter.h"

#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <cmath>

#include "audio_input.h"

namespace station {

namespace {
constexpr int kWindowSamples = 800;  // 100 ms at 8000 Hz
}

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent) {
  setAccessibleName(QStringLiteral("Input level"));
  setFocusPolicy(Qt::StrongFocus);  // so a screen reader's user can land on it and hear the verdict
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  show(kFloorDb);
}

LevelMeter::~LevelMeter() = default;

void LevelMeter::listen(const QString& device) {
  input_.reset();
  sumSquares_ = 0;
  samples_ = 0;
  show(kFloorDb);
  if (device.isEmpty()) return;
  input_ = std::make_unique<softmodem_io::AudioInput>(softmodem_io::AudioInput::Options{});
  input_->setReporter([this](const QString& text) { emit problem(text); });
  input_->setBlockHandler([this](std::span<const float> block) {
    for (float x : block) sumSquares_ += double(x) * x;
    samples_ += static_cast<int>(block.size());
    if (samples_ < kWindowSamples) return;
    const double rms = std::sqrt(sumSquares_ / samples_);
    sumSquares_ = 0;
    samples_ = 0;
    show(rms > 0 ? std::max(kFloorDb, 20 * std::log10(rms)) : kFloorDb);
  });
  QString error;
  if (!input_->open(device, &error)) {
    input_.reset();
    emit problem(error);
  }
}

QString LevelMeter::verdict() const {
  const QString where = levelDb_ < kWantedLowDb    ? QStringLiteral("too low")
                        : levelDb_ > kWantedHighDb ? QStringLiteral("too high")
                                                   : QStringLiteral("good");
  return QStringLiteral("%1 dBFS, %2 (wanted %3 to %4 dBFS)")
      .arg(std::lround(levelDb_))
      .arg(where)
      .arg(kWantedLowDb)
      .arg(kWantedHighDb);
}

QSize LevelMeter::sizeHint() const {
  const int h = fontMetrics().height();
  return {h * 16, h + h / 2};
}

void LevelMeter::show(double db) {
  // Whole decibels only, so a steady input repaints nothing.
  if (std::lround(db) == std::lround(levelDb_) && input_) return;
  levelDb_ = db;
  setAccessibleDescription(verdict());
  setToolTip(verdict());
  update();
  emit levelChanged(verdict());
}

void LevelMeter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect().adjusted(0, 0, -1, -1);
  auto x = [&](double db) { return r.left() + int(r.width() * (db - kFloorDb) / -kFloorDb); };
  p.fillRect(r, palette().color(QPalette::Base));
  // The wanted range, behind the bar.
  const QRect wanted(QPoint(x(kWantedLowDb), r.top()), QPoint(x(kWantedHighDb), r.bottom()));
  p.fillRect(wanted, QColor(0, 160, 0, 60));
  const bool good = levelDb_ >= kWantedLowDb && levelDb_ <= kWantedHighDb;
  const QColor bar = good                       ? QColor(0, 150, 0)
                     : levelDb_ > kWantedHighDb ? QColor(200, 0, 0)
                                                : QColor(200, 150, 0);
  p.fillRect(
      QRect(QPoint(r.left(), r.top() + r.height() / 4), QPoint(x(levelDb_), r.bottom() - r.height() / 4)),
      bar);
  p.setPen(palette().color(QPalette::Text));
  p.drawLine(wanted.topLeft(), wanted.bottomLeft());
  p.drawLine(wanted.topRight(), wanted.bottomRight());
  p.drawRect(r);
}

}  // namespace station
