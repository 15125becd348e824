#include "end_watch.h"

#include <algorithm>
#include <cmath>

namespace dsp {

void EndWatch::reset() {
  score_ = endEnergy_ = bareEnergy_ = heldEnergy_ = 0;
  endSymbol_ = 0;
}

void EndWatch::restart(long symbol) {
  score_ = endEnergy_ = 0;
  endSymbol_ = symbol;
}

bool EndWatch::push(float e, bool open, float noiseFloor, long symbol, double carrierHz) {
  bareEnergy_ += (e - bareEnergy_) / 8.0f;
  if (!open || noiseFloor <= 0) return false;
  heldEnergy_ += (e - heldEnergy_) / 32.0f;
  // Two exponential laws: the noise's mean energy against the signal's.
  const float r = std::max(heldEnergy_ / noiseFloor, 1.0f);
  const bool before = sure();
  score_ = std::max(0.0f, score_ + std::log(r) - e / noiseFloor * (1.0f - 1.0f / r));
  endEnergy_ += e;
  if (score_ == 0) {
    endSymbol_ = symbol;
    endEnergy_ = 0;
    endCarrierHz_ = carrierHz;
    return false;
  }
  return !before && sure();
}

float EndWatch::meanSince(long symbol) const { return endEnergy_ / float(std::max(1L, symbol - endSymbol_)); }

}  // namespace dsp
