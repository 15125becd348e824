/*
 * Picks one interpolated sample a symbol from the filter's stream and moves the next pick by the
 * timing error just measured. The strobe counts in sample indices, so reset sets both together,
 * while restart keeps them and clears only what was learnt.
 */
#include "symbol_clock.h"

#include <algorithm>
#include <cmath>

namespace dsp {

namespace {
constexpr double kTimingGain = 0.12;
}

void SymbolClock::reset() {
  outputs_.fill({});
  sampleIndex_ = -1;
  strobe_ = 2 * kSps;
  restart();
}

void SymbolClock::restart() {
  timingRate_ = 0;
  previousSymbol_ = {};
  symbolPower_ = 0;
}

std::complex<float> SymbolClock::at(double t) const {
  const long i = long(std::floor(t));
  const float f = float(t - double(i));
  const std::size_t size = outputs_.size();
  return (1.0f - f) * outputs_[std::size_t(i % long(size))] + f * outputs_[std::size_t((i + 1) % long(size))];
}

bool SymbolClock::push(std::complex<float> y, std::complex<float>& symbol) {
  ++sampleIndex_;
  outputs_[std::size_t(sampleIndex_ % long(outputs_.size()))] = y;
  // Interpolation needs the sample after the strobe: the first symbol, at 32, waits for index 33.
  if (double(sampleIndex_) < std::floor(strobe_) + 1) return false;
  symbol = at(strobe_);
  const std::complex<float> mid = at(strobe_ - kSps / 2.0);
  symbolPower_ += (std::norm(symbol) - symbolPower_) / 16.0f;
  const float te = ((symbol - previousSymbol_) * std::conj(mid)).real() / (symbolPower_ + 1e-30f);
  const double timingError = std::clamp(double(te), -1.0, 1.0);
  previousSymbol_ = symbol;
  timingRate_ = std::clamp(timingRate_ - 0.0005 * timingError, -0.02, 0.02);
  // A positive error shortens the step; the clamps keep it within 15.86 to 16.14 samples.
  strobe_ += kSps + timingRate_ - kTimingGain * timingError;
  return true;
}

}  // namespace dsp
