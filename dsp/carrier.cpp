#include "carrier.h"

#include <algorithm>


namespace dsp {

namespace {
// The AFC never strays further than this from where it last held a signal.
constexpr double kAfcRange = 40.0;
// Without AFC the receiver still takes up a small offset, such as a click
// in the 4 kHz view leaves (half a 7.8 Hz step), but never moves on.
constexpr double kNoAfcRange = 8.0;
}  // namespace

void Carrier::set(double hz) {
  anchorHz_ = std::clamp(hz, 0.0, kSampleRate / 2.0);
  offsetHz_ = 0;
  apply();
}

double Carrier::reach() const { return afc_ ? kAfcRange : kNoAfcRange; }

void Carrier::keepInReach() {
  offsetHz_ = std::clamp(offsetHz_, -reach(), reach());
  apply();
}

double Carrier::jump(double hz) {
  const double before = offsetHz_;
  offsetHz_ = std::clamp(offsetHz_ + hz, -reach(), reach());
  apply();
  return offsetHz_ - before;
}

void Carrier::follow() {
  anchorHz_ += offsetHz_;
  offsetHz_ = 0;
  apply();
}

void Carrier::moveAnchor(double hz) {
  anchorHz_ += hz;
  apply();
}

void Carrier::recentre() {
  offsetHz_ = 0;
  apply();
}

}  // namespace dsp
