#include "image_view.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
QPoint PixelOf(const QMouseEvent* e) {
  const QPointF p = e->position();
  return QPoint(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())));
}
}  // namespace

ImageView::ImageView(int width, int height, QWidget* parent) : QWidget(parent), canvas_(width, height) {
  setFixedSize(width, height);
  setMouseTracking(true);
  // paintEvent covers every pixel, so Qt need not clear behind it.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Only the changed pixels are repainted. Opaque controls laid over the
  // picture (those that fill their background) are left alone by Qt.
  canvas_.setChangedCallback([this](const QRect& changed) {
    pending_ += changed;
    if (pacer_) {
      pacer_->Request(this);
    } else {
      ShowPending();
    }
  });
}

void ImageView::ShowPending() {
  if (pending_.isEmpty()) return;
  update(pending_);
  pending_ = QRegion();
}

RepaintPacer::RepaintPacer(int intervalMs, QObject* parent) : QObject(parent), intervalMs_(intervalMs) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &RepaintPacer::ShowWaiting);
  waiting_.reserve(4);
}

void RepaintPacer::Request(ImageView* view) {
  if (std::find(waiting_.begin(), waiting_.end(), view) == waiting_.end()) waiting_.emplace_back(view);
  // Due at the next turn of the event loop once the interval has passed. A
  // change within the interval is shown with the first change after it, so
  // a busy line's receive events carry the repaints; only when no further
  // change comes does a timer of its own wake the program, one interval late.
  const qint64 since = sinceShown_.isValid() ? sinceShown_.elapsed() : intervalMs_;
  const int due = since >= intervalMs_ ? 0 : static_cast<int>(2 * intervalMs_ - since);
  if (timer_.isActive() && timer_.remainingTime() <= due) return;
  timer_.start(due);
}

void RepaintPacer::ShowWaiting() {
  for (const QPointer<ImageView>& view : waiting_) {
    if (view) view->ShowPending();
  }
  waiting_.clear();
  sinceShown_.start();
}

void ImageView::setAccessibleText(const QString& name, const QString& description) {
  setAccessibleName(name);
  setAccessibleDescription(description);
}

void ImageView::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  // Qt's raster engine hands a copy of more than about a hundred rows to its
  // thread pool; for a repaint this small the hand-off costs more than the
  // copy, so the rows go in bands.
  constexpr int kBand = 64;
  for (const QRect& r : e->region()) {
    for (int y = r.top(); y <= r.bottom(); y += kBand) {
      const QRect band(r.left(), y, r.width(), std::min(kBand, r.bottom() + 1 - y));
      p.drawImage(band, canvas_.image(), band);
    }
  }
}

void ImageView::mousePressEvent(QMouseEvent* e) {
  const QPoint p = PixelOf(e);
  emit mouseDown(e->button(), p.x(), p.y());
}

void ImageView::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = PixelOf(e);
  emit mouseMove(p.x(), p.y());
}

void ImageView::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint p = PixelOf(e);
  emit mouseUp(e->button(), p.x(), p.y());
}

// Qt reports the second press of a double click as the double click itself;
// the handlers expect that press too, after the double click.
void ImageView::mouseDoubleClickEvent(QMouseEvent* e) {
  const QPoint p = PixelOf(e);
  emit doubleClicked();
  emit mouseDown(e->button(), p.x(), p.y());
}
