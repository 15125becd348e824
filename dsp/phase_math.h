#pragma once
// Small helpers the receiver's blocks share.
#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace dsp {

inline double Wrap(double phase) { return std::remainder(phase, 2 * std::numbers::pi); }

// Where a peak lies between bins (-0.5..0.5 of a bin from the middle one),
// from the powers of three neighbouring bins: a parabola through their
// magnitudes.
template <typename T>
double PeakOffset(T left, T middle, T right) {
  const T l = std::sqrt(left), c = std::sqrt(middle), r = std::sqrt(right);
  const T den = l - 2 * c + r;
  return den < 0 ? std::clamp(0.5 * (l - r) / den, -0.5, 0.5) : 0.0;
}

// The modulation stripped: squared (BPSK) or to the fourth power (QPSK).
inline std::complex<float> Power(std::complex<float> u, bool qpsk) {
  const std::complex<float> s = u * u;
  return qpsk ? s * s : s;
}

}  // namespace dsp
