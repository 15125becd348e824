#include "image_view.h"

#include <QMouseEvent>
#include <QPainter>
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
  canvas_.setChangedCallback([this] { update(); });
}

void ImageView::setAccessibleText(const QString& name, const QString& description) {
  setAccessibleName(name);
  setAccessibleDescription(description);
}

void ImageView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, canvas_.image());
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
