#pragma once
// The one owner of the carrier frequency: the operator's setting (the
// anchor), the offset the estimators have moved it by, and the mixer that
// follows the two. The estimators hand it their corrections; nothing else
// writes it.
#include <complex>

#include "modes.h"
#include "nco.h"

namespace dsp {

class Carrier {
 public:
  // The operator's carrier in hertz: the AFC starts from here.
  void set(double hz);
  void setAfc(bool on) { afc_ = on; }
  bool afc() const { return afc_; }
  // How far from the anchor the offset may go: the AFC's range, or a few
  // hertz without it.
  double reach() const;

  // The carrier as reported: with the AFC off, the operator's.
  double reported() const { return afc_ ? anchorHz_ + offsetHz_ : anchorHz_; }
  // Where the mixer is.
  double mixer() const { return anchorHz_ + offsetHz_; }
  double offset() const { return offsetHz_; }

  std::complex<float> mixDown(float x) { return nco_.mixDown(x); }

  // Corrections.
  void nudge(double hz) { offsetHz_ += hz; }
  // Back towards the anchor by one part in `parts`.
  void relax(double parts) { offsetHz_ -= offsetHz_ / parts; }
  // The offset held within reach; the mixer follows.
  void keepInReach();
  // Moves the offset by hz, within reach; returns how far it moved.
  double jump(double hz);
  // The anchor moves to the mixer: a station held is followed wherever it
  // drifts.
  void follow();
  void moveAnchor(double hz);
  // Back to the anchor.
  void recentre();
  // Back to where a signal was held: the anchor moves there.
  void returnTo(double hz) {
    anchorHz_ = hz;
    recentre();
  }
  // The mixer's phase from zero.
  void resetMixer() { nco_.reset(); }

 private:
  void apply() { nco_.setFrequency(anchorHz_ + offsetHz_, kSampleRate); }

  Nco nco_;
  double anchorHz_ = 1000.0;  // where the AFC falls back to without a signal
  double offsetHz_ = 0;       // tracked carrier minus anchor
  bool afc_ = true;
};

}  // namespace dsp
