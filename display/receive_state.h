#pragma once
// Values that the status frames set and the spectrum, pointer and mode
// controls read.
#include <cmath>

struct ReceiveState {
  double CarrierFreq = 0;  // hertz, from the last status frame
  bool OnAir = false;      // the last status frame reported transmitting
  double RateFactor = 0;   // 8.0 from start-up (multi-mode only)
  double ModeFactor = 0;   // chosen with the PSK rate (multi-mode only)
};

// Floating point to integer, toward zero. Where a plain cast would be
// undefined (NaN, huge values) it gives 0 or saturates, at +-2^30 so that the
// pixel offsets added afterwards cannot overflow either.
inline int Trunc(double v) {
  constexpr double kLimit = 1 << 30;
  if (std::isnan(v)) return 0;
  if (v >= kLimit) return 1 << 30;
  if (v <= -kLimit) return -(1 << 30);
  return static_cast<int>(v);
}
