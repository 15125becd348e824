#include "tuning_scope.h"

#include <QColor>
#include <cmath>

// Both end-point coordinates scale with the width: the image is square.
void TuningScope::Needle(double angle) {
  const int W = canvas_.width();
  const int H = canvas_.height();
  const int x = static_cast<int>(std::cos(angle) * (W * 0.5) + W / 2);
  const int y = static_cast<int>(std::sin(angle) * (W * 0.5) + W / 2);
  canvas_.MoveTo(H / 2, W / 2);
  canvas_.LineTo(x, y);
}

void TuningScope::DrawScopeSample(std::uint8_t b) {
  canvas_.setPenColor(Canvas::EraseColor());
  Needle(ScopeAngle);
  canvas_.setPenColor(QColor(0, 0, 0));
  // 120 steps a turn, 128 pointing left; the firmware's rounded constants.
  ScopeAngle = (b - 128) * 6.28 * (1.0 / 120) - 3.14;
  Needle(ScopeAngle);
  canvas_.Changed();
}

void TuningScope::DrawScopeCircle() {
  canvas_.Ellipse(0, 0, canvas_.height(), canvas_.width());
  canvas_.Changed();
}
