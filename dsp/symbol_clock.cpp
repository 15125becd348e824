#include "symbol_clock.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace dsp {

namespace {
constexpr double kTimingGain = 0.12;
// The powers at the strobe and between symbols average over this many
// symbols. At the zero crossings of a preamble's reversals the power
// between symbols is the signal's, at the strobe the noise's: a step once
// it stands this far over (noise gives about 1, text at the right strobe
// less).
constexpr float kPowerSymbols = 16;
constexpr float kStandstill = 3.0f;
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
  symbolPower_ = midPower_ = 0;
  averaged_ = 0;
  held_ = false;  // the station is forgotten with its DCD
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
  if (double(sampleIndex_) < std::floor(strobe_) + 1) return false;
  symbol = at(strobe_);
  const std::complex<float> mid = at(strobe_ - kSps / 2.0);
  symbolPower_ += (std::norm(symbol) - symbolPower_) / kPowerSymbols;
  midPower_ += (std::norm(mid) - midPower_) / kPowerSymbols;
  const float te = ((symbol - previousSymbol_) * std::conj(mid)).real() / (symbolPower_ + 1e-30f);
  const double timingError = std::clamp(double(te), -1.0, 1.0);
  previousSymbol_ = symbol;
  timingRate_ = std::clamp(timingRate_ - 0.0005 * timingError, -0.02, 0.02);
  strobe_ += kSps + timingRate_ - kTimingGain * timingError;
  if (!held_ && ++averaged_ >= long(kPowerSymbols) && midPower_ > kStandstill * symbolPower_) {
    // Either way is a peak: the way the detector leans.
    strobe_ += timingError > 0 ? -kSps / 2.0 : kSps / 2.0;
    std::swap(symbolPower_, midPower_);
    averaged_ = 0;
  }
  return true;
}

}  // namespace dsp
