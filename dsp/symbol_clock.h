#pragma once
// Symbol timing: the matched filter's outputs at 16 a symbol in, one
// sample at each symbol's centre out. Gardner's detector: the sample
// between two symbols leans towards the later one when the strobe is late;
// a proportional and an integral term move the strobe. Reversals met at
// their zero crossings hold the detector at a standstill (its error there
// saturates, and the strobe crawls out slower than a preamble lasts): until
// a station is held, the strobe then steps half a symbol onto their peaks.
#include <array>
#include <complex>

namespace dsp {

class SymbolClock {
 public:
  static constexpr int kSps = 16;  // samples a symbol in

  // The stream starts again.
  void reset();
  // A new station: the timing learnt is forgotten.
  void restart();
  // Takes the next filter output; true with the symbol when its centre
  // has passed.
  bool push(std::complex<float> y, std::complex<float>& symbol);
  // A station held (DCD on): the strobe only tracks, it never steps.
  void setHeld(bool held) { held_ = held; }
  // Outputs taken since the reset, less one.
  long sampleIndex() const { return sampleIndex_; }

 private:
  std::complex<float> at(double t) const;

  std::array<std::complex<float>, 64> outputs_{};
  long sampleIndex_ = -1;
  double strobe_ = 2 * kSps;  // fractional sample index of the next symbol centre
  double timingRate_ = 0;
  std::complex<float> previousSymbol_{};
  float symbolPower_ = 0, midPower_ = 0;
  long averaged_ = 0;  // symbols in the powers since a restart or a step
  bool held_ = false;
};

}  // namespace dsp
