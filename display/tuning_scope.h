#pragma once
// The tuning scope: one needle from the centre of the Tuning image for the
// latest phase sample, erased by the next, inside a circle drawn at connect.
#include <cstdint>

#include "canvas.h"

class TuningScope {
 public:
  explicit TuningScope(Canvas& canvas) : canvas_(canvas) {}
  void DrawScopeSample(std::uint8_t b);
  void DrawScopeCircle();
  double ScopeAngle = 0;

 private:
  void Needle(double angle);
  Canvas& canvas_;
};
