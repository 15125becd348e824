#include "end_watch.h"

#include <algorithm>
#include <cmath>

namespace dsp {

void EndWatch::reset() {
  score_ = endEnergy_ = bareEnergy_ = heldEnergy_ = tellRatio_ = 0;
  endSymbol_ = 0;
  symbolsToTell_ = kTellAtMost;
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
  workOutSymbolsToTell(r);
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

void EndWatch::workOutSymbolsToTell(float r) {
  if (std::abs(r - tellRatio_) < 0.05f * r) return;
  tellRatio_ = r;
  // Each noise symbol adds log r - x (1 - 1/r) to the score, x of mean and
  // spread 1: n symbols add n g with a spread of s sqrt(n). Enough of them
  // that the sum passes kEndScore but for a spread of kSpreads.
  constexpr float kSpreads = 3.0f;
  const float g = std::log(r) - (1.0f - 1.0f / r), s = kSpreads * (1.0f - 1.0f / r);
  if (g <= 0.01f) {
    symbolsToTell_ = kTellAtMost;
    return;
  }
  const float root = (s + std::sqrt(s * s + 4.0f * g * kEndScore)) / (2.0f * g);
  symbolsToTell_ = std::min(kTellAtMost, long(std::ceil(root * root)));
}

float EndWatch::meanSince(long symbol) const { return endEnergy_ / float(std::max(1L, symbol - endSymbol_)); }

}  // namespace dsp
